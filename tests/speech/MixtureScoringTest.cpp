// Kelvora's codebook scoring against the library's own: every frame scored both ways must come
// out the same to the bit, for each way a decoder can ask for scores (a phone loop, a grammar
// that leaves most codebooks idle, every senone, every second frame searched, two best
// codewords), and what the decoders find must not change.

#include <gtest/gtest.h>

#include <pocketsphinx.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "SpeechTestSupport.h"
#include "platform/pocketsphinx/MixtureScoring.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

struct DecoderCase {
    const char* name;
    bool grammar;  // a two-word grammar, else a loop of phones
    std::vector<std::pair<const char*, const char*>> options;
};

void PrintTo(const DecoderCase& kind, std::ostream* out) {
    *out << kind.name;
}

ps_decoder_t* newDecoder(const DecoderCase& kind) {
    std::vector<std::string> options{"-dict", testConfig().dictionaryPath};
    for (const auto& [option, value] : kind.options) {
        options.emplace_back(option);
        options.emplace_back(value);
    }
    const std::string phoneModel = testConfig().phoneModelPath;
    return newTestDecoder(options, [&](ps_decoder_t* decoder) {
        const int set = kind.grammar
                            ? ps_set_jsgf_string(decoder, "commands",
                                                 "#JSGF V1.0; grammar commands; "
                                                 "public <command> = fire | reload | take cover;")
                            : ps_set_allphone_file(decoder, "phones", phoneModel.c_str());
        return set >= 0 && ps_set_search(decoder, kind.grammar ? "commands" : "phones") >= 0;
    });
}

class MixtureScoringTest : public ::testing::TestWithParam<DecoderCase> {
protected:
    void SetUp() override {
        if (!speechToolsAvailable()) {
            GTEST_SKIP() << "espeak-ng or sox missing";
        }
        setMixtureScoringCheckFrames(std::numeric_limits<std::uint64_t>::max());
    }
    void TearDown() override { setMixtureScoringCheckFrames(32); }
};

TEST_P(MixtureScoringTest, EveryFrameScoresAsTheLibraryDoes) {
    std::vector<std::vector<std::int16_t>> clips;
    std::string error;
    ClipOptions noisy;
    noisy.noiseDbfs = -30;
    for (const auto& [text, options] : std::vector<std::pair<const char*, ClipOptions>>{
             {"take cover", {}}, {"reload", noisy}, {"fire at will", {}}}) {
        SpeechClip clip;
        ASSERT_TRUE(makeClip({text}, testVoices().front(), options, clip, error)) << error;
        clips.push_back(std::move(clip.samples));
    }

    const MixtureScoringCounts before = mixtureScoringCounts();
    ps_decoder_t* decoder = newDecoder(GetParam());
    ASSERT_NE(decoder, nullptr);
    std::vector<std::string> heard;
    for (const auto& samples : clips) {
        heard.push_back(hearUtterance(decoder, samples));
    }
    ps_free(decoder);
    const MixtureScoringCounts after = mixtureScoringCounts();

    EXPECT_EQ(after.mismatches, before.mismatches);
    EXPECT_EQ(after.libraryFrames, before.libraryFrames);
    EXPECT_GT(after.checkedFrames - before.checkedFrames, 300U);
    if (GetParam().grammar) {
        EXPECT_EQ(heard.front().rfind("take cover / ", 0), 0U) << heard.front();
    }
}

TEST(MixtureScoringMemoryTest, DecodersHearingTheSameAudioScoreAsTheLibrary) {
    // An engine's grammar decoder and phone loop search the same codebooks on the same frames:
    // the second takes what the first found where the frame before cannot matter, and every
    // frame must still be the library's own.
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    setMixtureScoringCheckFrames(std::numeric_limits<std::uint64_t>::max());
    SpeechClip clip;
    std::string error;
    ClipOptions noisy;
    noisy.noiseDbfs = -35;
    ASSERT_TRUE(makeClip({"take cover and reload"}, testVoices().front(), noisy, clip, error))
        << error;

    const MixtureScoringCounts before = mixtureScoringCounts();
    // All alive at once, as an engine's are: the codebook layout is the one they share.
    std::vector<std::string> heard;
    std::vector<ps_decoder_t*> decoders;
    for (const DecoderCase& kind : {DecoderCase{"grammar", true, {}},
                                    DecoderCase{"phone_loop", false, {{"-allphone_ci", "yes"}}},
                                    DecoderCase{"grammar_again", true, {}}}) {
        ps_decoder_t* decoder = newDecoder(kind);
        ASSERT_NE(decoder, nullptr);
        heard.push_back(hearUtterance(decoder, clip.samples));
        decoders.push_back(decoder);
    }
    const MixtureScoringCounts after = mixtureScoringCounts();
    for (ps_decoder_t* decoder : decoders) {
        ps_free(decoder);
    }
    setMixtureScoringCheckFrames(32);

    EXPECT_EQ(after.mismatches, before.mismatches);
    EXPECT_GT(after.checkedFrames - before.checkedFrames, 300U);
    // The phone loop's searches of the codebooks the grammar used, and all of the second
    // grammar decoder's.
    EXPECT_GT(after.rememberedSearches - before.rememberedSearches,
              (after.codebookSearches - before.codebookSearches) / 4);
    EXPECT_EQ(heard[0], heard[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, MixtureScoringTest,
    ::testing::Values(DecoderCase{"phone_loop", false, {{"-allphone_ci", "yes"}}},
                      DecoderCase{"grammar", true, {}},
                      DecoderCase{"every_senone", true, {{"-compallsen", "yes"}}},
                      DecoderCase{"every_second_frame_searched", true, {{"-ds", "2"}}},
                      DecoderCase{"two_best_codewords", true, {{"-topn", "2"}}}),
    [](const ::testing::TestParamInfo<DecoderCase>& param) {
        return std::string(param.param.name);
    });

}  // namespace
}  // namespace kelvora::testing
