// Speaker adaptation: the frequency warp learnt from recognised commands, and the engine
// rebuilding its decoders with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SpeechTestSupport.h"
#include "platform/pocketsphinx/SpeakerFit.h"
#include "platform/pocketsphinx/SpeakerTransform.h"
#include "platform/pocketsphinx/SphinxDecoder.h"
#include "support/ScopedEnvironment.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

using EndOfAudio = PocketSphinxRecoContext::EndOfAudio;

const std::vector<std::string> kCommands{"reload",     "jump",   "open map",
                                         "take cover", "sprint", "throw grenade"};

/// The command numbers recognised, blank-separated.
std::string values(const std::vector<HeardEvent>& events) {
    std::string text;
    for (const HeardEvent& event : events) {
        if (event.kind == HeardEvent::Kind::Recognition) {
            text += (text.empty() ? "" : " ") + describeValues(event.result);
        }
    }
    return text;
}

std::vector<std::string> pronunciationsOf(SphinxDecoder& decoder, const std::string& command) {
    std::vector<std::string> phones;
    std::istringstream words(command);
    for (std::string word; words >> word;) {
        phones.push_back(decoder.pronunciationOf(word));
    }
    return phones;
}

/// `voice` says every command of kCommands, played at `factor`, to `fit`. An utterance the
/// aligner cannot follow at some warp is left out, not guessed at.
void sayCommands(SpeakerFit& fit, SphinxDecoder& decoder, const SpeechVoice& voice, double factor) {
    for (const std::string& command : kCommands) {
        SpeechClip clip;
        std::string error;
        ASSERT_TRUE(makeClip({command}, voice, {}, clip, error)) << error;
        fit.learn(played(clip.samples, factor), pronunciationsOf(decoder, command));
    }
}

/// The candidate warp with the best total so far.
double bestWarp(const SpeakerFit& fit) {
    const auto& totals = fit.totals();
    return SpeakerFit::kWarps[static_cast<std::size_t>(
        std::max_element(totals.begin(), totals.end()) - totals.begin())];
}

/// A decoder for the pronunciations, and fresh fits, for tests of the fit on its own.
class SpeakerFitting : public ::testing::Test {
protected:
    void SetUp() override {
        if (!speechToolsAvailable()) {
            GTEST_SKIP() << "espeak-ng or sox missing";
        }
        std::string error;
        decoder_ = SphinxDecoder::create(testConfig(), error);
        ASSERT_TRUE(decoder_) << error;
    }
    std::unique_ptr<SpeakerFit> newFit() {
        std::string error;
        auto fit = SpeakerFit::create(testConfig(), error);
        EXPECT_TRUE(fit) << error;
        return fit;
    }
    std::unique_ptr<SphinxDecoder> decoder_;
};

TEST_F(SpeakerFitting, DeepVoicesFitAWarpBelowOneAndHighVoicesAboveOne) {
    // The same voices made deeper and higher; which warp fits each best.
    for (const int voiceIndex : {0, 5}) {
        const SpeechVoice voice = testVoices()[static_cast<std::size_t>(voiceIndex)];
        for (const double factor : {0.85, 1.18}) {
            auto fit = newFit();
            ASSERT_TRUE(fit);
            sayCommands(*fit, *decoder_, voice, factor);
            ASSERT_GE(fit->utterances(), SpeakerFit::kMinUtterances) << voice.name;
            const double best = bestWarp(*fit);
            const std::string what = voice.name + " played at " + std::to_string(factor);
            if (factor < 1) {
                EXPECT_LT(best, 1.0) << what;
            } else {
                EXPECT_GT(best, 1.0) << what;
            }
            // The warp in use gives way only to a clearly better one.
            EXPECT_TRUE(fit->preferredWarp(1.0) == 1.0 || fit->preferredWarp(1.0) == best) << what;
        }
    }
}

TEST_F(SpeakerFitting, AnotherSpeakerAtTheMicrophoneIsLearntOverTheFirst) {
    auto fit = newFit();
    ASSERT_TRUE(fit);
    const SpeechVoice voice = testVoices()[5];
    for (int round = 0; round < 3; ++round) {  // a high voice first, eighteen commands
        sayCommands(*fit, *decoder_, voice, 1.18);
    }
    EXPECT_GT(bestWarp(*fit), 1.0);
    // Once the fit knows the voice, it aligns at the warps near its best only.
    EXPECT_LT(fit->alignments(), fit->utterances() * SpeakerFit::kWarps.size() * 3 / 4);
    for (int round = 0; round < 2; ++round) {  // then a deep one, as many
        sayCommands(*fit, *decoder_, voice, 0.85);
    }
    EXPECT_LT(bestWarp(*fit), 1.0);
}

TEST_F(SpeakerFitting, NothingIsPreferredBeforeEnoughUtterancesOrFromWhatCannotBeAligned) {
    std::string error;
    auto fit = newFit();
    ASSERT_TRUE(fit);
    SpeechClip clip;
    ASSERT_TRUE(makeClip({"reload"}, testVoices()[0], {}, clip, error)) << error;
    const std::vector<std::int16_t> deep = played(clip.samples, 0.85);
    const auto phones = pronunciationsOf(*decoder_, "reload");

    EXPECT_FALSE(fit->learn({}, phones)) << "no audio";
    EXPECT_FALSE(fit->learn(deep, {})) << "no words";
    EXPECT_FALSE(fit->learn(deep, {"XX YY"})) << "phones the model does not have";
    EXPECT_FALSE(fit->learn(std::vector<std::int16_t>(SpeakerFit::kMaxSamples + 1, 0), phones))
        << "too long";
    EXPECT_EQ(fit->utterances(), 0u);

    for (std::size_t i = 1; i < SpeakerFit::kMinUtterances; ++i) {
        ASSERT_TRUE(fit->learn(deep, phones));
        EXPECT_EQ(fit->preferredWarp(1.0), 1.0) << "after " << i << " utterances";
    }
}

TEST(SpeakerFit, AWarpIsPreferredOnlyWhenTheVoiceFitsBetterOneWay) {
    // Gains per frame over the model's own warp (1.0), in kWarps order (0.80 ... 1.20), as
    // the fit measures them on the voices named.
    struct Case {
        const char* voice;
        std::array<double, SpeakerFit::kWarps.size()> gain;
        double current;
        double preferred;
    };
    const Case cases[] = {
        {"a deep voice", {1.5, 1.0, 0.8, 0.4, 0.3, 0, -0.2, -0.4, -0.6, -0.6, -0.9}, 1.0, 0.80},
        {"a deep voice, a little better stretched too",
         {1.6, 1.3, 1.3, 0.4, 0.9, 0, 0.1, 0.4, 0.2, 0.4, 0.0},
         1.0,
         0.80},
        {"a high voice", {-1.9, -1.1, -1.0, -0.6, -0.6, 0, 0.1, 0.2, 0.2, 0.4, 0.75}, 1.0, 1.20},
        {"a voice the model fits", {0.1, 0.05, 0, -0.1, 0, 0, 0.1, 0.15, 0, -0.1, -0.2}, 1.0, 1.0},
        {"a voice through a radio, better either way",
         {0.6, 0.4, 0.25, -0.4, -0.2, 0, 0.1, 0.5, 0.3, 0.55, 0.4},
         1.0,
         1.0},
        {"the same, heard through the warp it had taken before",
         {0.6, 0.4, 0.25, -0.4, -0.2, 0, 0.1, 0.5, 0.3, 0.55, 0.4},
         1.16,
         1.0},
        {"a warp set by hand, not a candidate",
         {0.1, 0.05, 0, -0.1, 0, 0, 0.1, 0.15, 0, -0.1, -0.2},
         0.90,
         1.08},
    };
    constexpr double kFrames = 500;
    for (const Case& each : cases) {
        std::vector<double> totals;
        for (const double gain : each.gain) {
            totals.push_back(-5000 + gain * kFrames);
        }
        EXPECT_DOUBLE_EQ(SpeakerFit::preferredWarpOf(totals, kFrames, each.current), each.preferred)
            << each.voice;
    }
    EXPECT_EQ(SpeakerFit::preferredWarpOf({1, 2, 3}, kFrames, 1.04), 1.04) << "too few totals";
}

TEST(SpeakerFit, TheEngineSwitchesToTheLearntWarpKeepsRecognisingAndRemembersIt) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    const std::string folder = makeTemporaryFolder("kelvora-state");
    PocketSphinxConfig config = testConfig();
    config.adaptToSpeaker = true;
    config.speakerWarpPath = folder + "/kelvora/speaker-warp";
    QueueDispatcher ui;
    PocketSphinxEngine engine(config, ui, [] { return std::unique_ptr<AudioSource>(); });
    std::string error;
    auto context = engine.createContext(error);
    ASSERT_TRUE(context) << error;
    RecordingSink sink;
    context->SetEventSink(&sink);
    CommandGrammar grammar(*context);
    grammar.load(kCommands);
    context->waitForGrammar();

    // A deep voice: the commands it says are learnt from until the engine changes warp; the
    // commands after the change are still heard (the new decoders have the grammar).
    const SpeechVoice voice = testVoices()[5];
    int right = 0;
    int heardAfter = 0;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < kCommands.size(); ++i) {
            SpeechClip clip;
            ASSERT_TRUE(makeClip({kCommands[i]}, voice, {}, clip, error)) << error;
            const auto events = decodeSamples(*context, ui, sink, played(clip.samples, 0.85),
                                              EndOfAudio::EndUtterance);
            context->waitForSpeakerFit();
            if (round == 1) {
                const std::string heard = values(events);
                heardAfter += heard.empty() ? 0 : 1;
                right += heard == std::to_string(i + 1) ? 1 : 0;
            }
        }
    }
    const auto statistics = context->statistics();
    EXPECT_GE(statistics.speakerWarpChanges, 1);
    EXPECT_LT(statistics.speakerWarp, 1.0);
    // Every command after the change is heard, and (this voice being hard) nearly all right.
    EXPECT_EQ(heardAfter, static_cast<int>(kCommands.size())) << statistics.speakerWarp;
    EXPECT_GE(right, static_cast<int>(kCommands.size()) - 1) << statistics.speakerWarp;

    // The warp is kept for the next run, which starts with it; a damaged file means none.
    EXPECT_DOUBLE_EQ(readSpeakerWarp(config.speakerWarpPath), statistics.speakerWarp);
    {
        PocketSphinxConfig next = config;
        next.speakerWarp = readSpeakerWarp(config.speakerWarpPath);
        PocketSphinxEngine nextEngine(next, ui, [] { return std::unique_ptr<AudioSource>(); });
        auto nextContext = nextEngine.createContext(error);
        ASSERT_TRUE(nextContext) << error;
        EXPECT_DOUBLE_EQ(nextContext->statistics().speakerWarp, statistics.speakerWarp);
    }
    for (const char* content : {"deep", "0", "1e9", ""}) {
        std::ofstream(config.speakerWarpPath) << content << '\n';
        EXPECT_EQ(readSpeakerWarp(config.speakerWarpPath), 1.0) << content;
    }
    EXPECT_EQ(readSpeakerWarp(folder + "/absent"), 1.0);
    std::filesystem::remove_all(folder);
}

/// The files in `folder` whose names begin with `prefix`.
int filesStartingWith(const std::string& folder, const std::string& prefix) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
    }
    return count;
}

TEST(SpeakerFit, TheEngineAdaptsTheModelToTheVoiceUnlessTrainingDid) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    const std::string folder = makeTemporaryFolder("kelvora-model-fit");
    const ScopedEnvironment temporary("TMPDIR", folder);
    const SpeechVoice voice = testVoices()[0];
    std::vector<std::vector<std::int16_t>> said;
    std::string error;
    for (const std::string& command : kCommands) {
        SpeechClip clip;
        ASSERT_TRUE(makeClip({command}, voice, {}, clip, error)) << error;
        said.push_back(clip.samples);
    }

    // `rounds` times every command; returns the commands heard right in the last round.
    int spoken = 0;
    auto listen = [&](PocketSphinxRecoContext& context, QueueDispatcher& ui, RecordingSink& sink,
                      int rounds) {
        int right = 0;
        for (int round = 0; round < rounds; ++round) {
            right = 0;
            for (std::size_t i = 0; i < said.size(); ++i) {
                ++spoken;
                const auto events =
                    decodeSamples(context, ui, sink, said[i], EndOfAudio::EndUtterance);
                context.waitForSpeakerFit();
                right += values(events) == std::to_string(i + 1) ? 1 : 0;
            }
        }
        return right;
    };

    // An engine listening for kCommands, as the program's would.
    struct Listening {
        explicit Listening(const PocketSphinxConfig& config)
            : engine(config, ui, [] { return std::unique_ptr<AudioSource>(); }) {
            std::string error;
            context = engine.createContext(error);
            EXPECT_TRUE(context) << error;
            if (context) {
                context->SetEventSink(&sink);
                grammar = std::make_unique<CommandGrammar>(*context);
                grammar->load(kCommands);
                context->waitForGrammar();
            }
        }
        QueueDispatcher ui;
        PocketSphinxEngine engine;
        std::unique_ptr<PocketSphinxRecoContext> context;
        RecordingSink sink;
        std::unique_ptr<CommandGrammar> grammar;
    };

    PocketSphinxConfig config = testConfig();
    config.adaptToSpeaker = true;
    config.speakerWarpPath = folder + "/speaker-warp";
    {
        Listening listening(config);
        ASSERT_TRUE(listening.context);
        auto& context = listening.context;
        auto& ui = listening.ui;
        auto& sink = listening.sink;

        // About ten seconds of speech in the commands recognised teach the model; the decoders that
        // load it still hear every command.
        for (int round = 0; round < 12 && context->statistics().speakerModelChanges == 0; ++round) {
            listen(*context, ui, sink, 1);
        }
        EXPECT_GE(context->statistics().speakerModelChanges, 1)
            << context->statistics().speakerWarpChanges << " warp changes, "
            << context->statistics().speakerUtterances << " utterances learnt";
        EXPECT_EQ(listen(*context, ui, sink, 1), static_cast<int>(kCommands.size()));
        // The model learns from every command, the warp's fit from fewer once it has settled.
        EXPECT_LT(context->statistics().speakerUtterances, spoken * 3 / 4);
        EXPECT_EQ(filesStartingWith(folder, "kelvora-transform-"), 1);
    }
    EXPECT_EQ(filesStartingWith(folder, "kelvora-transform-"), 0) << "the transform is left behind";

    // A transform from voice training is in use: none is learnt over it.
    SpeakerTransform identity;
    for (int f = 0; f < 3; ++f) {  // the model's three streams of 13
        SpeakerTransform::Stream stream;
        stream.size = 13;
        stream.a.assign(13 * 13, 0.0);
        for (int d = 0; d < 13; ++d) {
            stream.a[static_cast<std::size_t>(d * 13 + d)] = 1.0;
        }
        stream.b.assign(13, 0.0);
        stream.h.assign(13, 1.0);
        identity.streams.push_back(stream);
    }
    config.speakerTransformPath = folder + "/trained-transform";
    ASSERT_TRUE(writeSpeakerTransform(config.speakerTransformPath, identity));
    ASSERT_TRUE(speakerTransformFits(config.speakerTransformPath, config.acousticModelPath));
    {
        Listening listening(config);
        ASSERT_TRUE(listening.context);
        listen(*listening.context, listening.ui, listening.sink, 4);
        EXPECT_EQ(listening.context->statistics().speakerModelChanges, 0);
        EXPECT_EQ(filesStartingWith(folder, "kelvora-transform-"), 0);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvora::testing
