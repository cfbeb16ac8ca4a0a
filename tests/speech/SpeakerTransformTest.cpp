// The speaker's transform of the acoustic model: the file the decoders load, which transforms
// fit the model, and what the fit refuses.

#include <gtest/gtest.h>

#include <ps_mllr.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "SpeechTestSupport.h"
#include "platform/pocketsphinx/SpeakerTransform.h"
#include "platform/pocketsphinx/SphinxDecoder.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

/// A transform of `streams` streams of `size` dimensions: A near the identity, b and h with
/// values of every sign and size the writer must keep.
SpeakerTransform sampleTransform(int streams, int size) {
    SpeakerTransform transform;
    for (int f = 0; f < streams; ++f) {
        SpeakerTransform::Stream stream;
        stream.size = size;
        for (int r = 0; r < size; ++r) {
            for (int c = 0; c < size; ++c) {
                stream.a.push_back(r == c ? 0.95 + 0.01 * f : -0.0125 * (r - c));
            }
            stream.b.push_back(r % 2 == 0 ? -1.5 * r : 3e-7);
            stream.h.push_back(0.5 + 0.1 * r);
        }
        transform.streams.push_back(stream);
    }
    return transform;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SpeakerTransform, WrittenForTheLibraryInEveryLocaleAndReadBack) {
    const std::string folder = makeTemporaryFolder("kelvora-transform");
    const std::string path = folder + "/speaker-transform";
    const SpeakerTransform written = sampleTransform(3, 13);
    ASSERT_TRUE(writeSpeakerTransform(path, written));
    // No decimal point: the library reads the numbers with the process's locale, and a
    // decimal comma would cut "0.95" short.
    EXPECT_EQ(fileText(path).find('.'), std::string::npos);

    SpeakerTransform read;
    std::string error;
    ASSERT_TRUE(readSpeakerTransform(path, read, error)) << error;
    ASSERT_EQ(read.streams.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
        ASSERT_EQ(read.streams[f].size, 13);
        for (std::size_t i = 0; i < written.streams[f].a.size(); ++i) {
            EXPECT_NEAR(read.streams[f].a[i], written.streams[f].a[i], 1e-9);
        }
        for (std::size_t i = 0; i < 13; ++i) {
            EXPECT_NEAR(read.streams[f].b[i], written.streams[f].b[i], 1e-9);
            EXPECT_NEAR(read.streams[f].h[i], written.streams[f].h[i], 1e-9);
        }
    }
    ps_mllr_t* loaded = ps_mllr_read(path.c_str());
    EXPECT_NE(loaded, nullptr);
    ps_mllr_free(loaded);

    // A transform without variance scales leaves the variances as they are.
    SpeakerTransform meansOnly = sampleTransform(1, 2);
    meansOnly.streams[0].h.clear();
    ASSERT_TRUE(writeSpeakerTransform(path, meansOnly));
    ASSERT_TRUE(readSpeakerTransform(path, read, error)) << error;
    EXPECT_EQ(read.streams[0].h, (std::vector<double>{1, 1}));
    EXPECT_FALSE(writeSpeakerTransform(path, SpeakerTransform{}));
    std::filesystem::remove_all(folder);
}

/// A decoder is given only a transform of the model's own streams: any other would make it
/// fail to start, or read past the transform.
TEST(SpeakerTransform, FitsOnlyTheModelsStreams) {
    const PocketSphinxConfig config = testConfig();
    const std::string folder = makeTemporaryFolder("kelvora-transform");
    const std::string path = folder + "/speaker-transform";
    const auto textOf = [&](const SpeakerTransform& transform) {
        EXPECT_TRUE(writeSpeakerTransform(path, transform));
        return fileText(path);
    };
    const std::string whole = textOf(sampleTransform(3, 13));
    EXPECT_TRUE(speakerTransformFits(path, config.acousticModelPath));

    const struct {
        const char* what;
        std::string text;
    } unfit[] = {
        {"streams of another size", textOf(sampleTransform(3, 12))},
        {"fewer streams", textOf(sampleTransform(1, 13))},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"more after the transform", whole + "1\n"},
        {"two classes", "2" + whole.substr(1)},
        {"a variance scale of zero", whole.substr(0, whole.rfind(' ')) + " 0\n"},
        {"not numbers", "one\nthree\n"},
        {"empty", ""},
    };
    for (const auto& c : unfit) {
        SCOPED_TRACE(c.what);
        std::ofstream(path) << c.text;
        EXPECT_FALSE(speakerTransformFits(path, config.acousticModelPath));
    }
    EXPECT_FALSE(speakerTransformFits(folder + "/missing", config.acousticModelPath));
    std::filesystem::remove_all(folder);
}

/// The decoders load a transform that fits and pass over one that does not, rather than
/// failing to start.
TEST(SpeakerTransform, DecodersLoadAFittingTransformAndPassOverOthers) {
    const std::string folder = makeTemporaryFolder("kelvora-transform");
    PocketSphinxConfig config = testConfig();
    config.speakerTransformPath = folder + "/speaker-transform";
    const std::string fitting = "fitting";
    const std::string otherSize = "of another size";
    for (const std::string& which : {fitting, otherSize, std::string("not a transform")}) {
        SCOPED_TRACE(which);
        if (which == fitting || which == otherSize) {
            ASSERT_TRUE(writeSpeakerTransform(config.speakerTransformPath,
                                              sampleTransform(3, which == fitting ? 13 : 12)));
        } else {
            std::ofstream(config.speakerTransformPath) << "1\n3\n13\nnot numbers\n";
        }
        std::string error;
        EXPECT_NE(SphinxDecoder::create(config, error), nullptr) << error;
    }
    std::filesystem::remove_all(folder);
}

TEST(SpeakerTransformFit, RefusesModelsAndSpeechItCannotFit) {
    const PocketSphinxConfig config = testConfig();
    std::string error;
    auto fit = SpeakerTransformFit::create(config, error);
    ASSERT_NE(fit, nullptr) << error;
    // Nothing learnt: no transform.
    SpeakerTransform transform;
    EXPECT_FALSE(fit->solve(transform, error));
    EXPECT_NE(error.find("too little speech"), std::string::npos) << error;
    const std::vector<std::int16_t> quiet(16000, 3);
    EXPECT_FALSE(fit->learn(quiet, {"Q AA"})) << "a phone the model does not have";
    EXPECT_FALSE(fit->learn({}, {"AA"}));
    EXPECT_FALSE(fit->learn(std::vector<std::int16_t>(400, 3), {"AA B K D EH F G HH"}))
        << "too short for its phones";
    EXPECT_EQ(fit->frames(), 0u);

    // A copy of the model whose mixture weights are not in a senone dump.
    const std::string folder = makeTemporaryFolder("kelvora-model");
    std::filesystem::copy(config.acousticModelPath, folder + "/model",
                          std::filesystem::copy_options::recursive);
    PocketSphinxConfig copied = config;
    copied.acousticModelPath = folder + "/model";
    std::filesystem::remove(folder + "/model/sendump");
    error.clear();
    EXPECT_EQ(SpeakerTransformFit::create(copied, error), nullptr);
    EXPECT_NE(error.find("mixture weights"), std::string::npos) << error;
    // ... or whose definition is not one.
    std::ofstream(folder + "/model/mdef") << "0.3\n";
    error.clear();
    EXPECT_EQ(SpeakerTransformFit::create(copied, error), nullptr);
    EXPECT_NE(error.find("model definition"), std::string::npos) << error;
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvora::testing
