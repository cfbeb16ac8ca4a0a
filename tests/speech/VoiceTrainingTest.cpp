// Voice training: the warp and the transform of the acoustic model fitted on a session's
// prompts, measured on held-back prompts of the same session, in synthetic voices the acoustic
// model does not fit; the profile written whole and forgotten.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "SpeechTestSupport.h"
#include "platform/fake/RecordingEngineDialogs.h"
#include "platform/pocketsphinx/SpeakerTransform.h"
#include "platform/pocketsphinx/VoiceTraining.h"
#include "speech/VoicePrompts.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

/// A session: every prompt read twice (a different room noise each time) by `voice` at
/// `factor`.
std::vector<VoiceRecording> session(const SpeechVoice& voice, double factor) {
    std::vector<VoiceRecording> recordings;
    const std::vector<std::string> prompts = voiceTrainingPrompts({});
    for (unsigned take = 0; take < 2; ++take) {
        for (const std::string& prompt : prompts) {
            ClipOptions options;
            options.seed = take + 1;
            SpeechClip clip;
            std::string error;
            EXPECT_TRUE(makeClip({prompt}, voice, options, clip, error)) << error;
            recordings.push_back({prompt, played(clip.samples, factor)});
        }
    }
    return recordings;
}

void printFigures(const SpeechVoice& voice, double factor, const VoiceTrainingResult& result) {
    std::printf(
        "voice %s played x%.2f: warp %.2f, held-back %d, right before %d, with the warp %d; "
        "warp kept %.2f alone %d, with the transform %d (%s%s)\n",
        voice.name.c_str(), factor, result.warpFitted, result.heldBack, result.rightBefore,
        result.rightAfter, result.warpKept, result.rightWithoutTransform, result.rightWithTransform,
        result.transformKept ? "kept" : "not kept",
        result.transformNote.empty() ? "" : (": " + result.transformNote).c_str());
}

TEST(VoiceTraining, PromptsAreTheListsCommandsFilledUpToTwentyFromThePhoneCoveringSet) {
    const std::vector<std::string> fixed = voiceTrainingPrompts({});
    EXPECT_EQ(fixed.size(), kMinPrompts);
    std::vector<std::string> many;
    for (int i = 0; i < 50; ++i) {
        many.push_back("command " + std::to_string(i));
    }
    EXPECT_EQ(voiceTrainingPrompts(many).size(), kMaxPrompts);
    const std::vector<std::string> few =
        voiceTrainingPrompts({"  reload ", "reload", "", "open map", "launch rocket"});
    ASSERT_EQ(few.size(), kMinPrompts);
    EXPECT_EQ(few[0], "reload");
    EXPECT_EQ(few[1], "open map");
    EXPECT_EQ(few[2], "launch rocket");
    EXPECT_EQ(std::count(few.begin(), few.end(), "reload"), 1);
}

TEST(VoiceTraining, FixedPromptsHoldEveryPhoneOfTheDictionary) {
    const std::string dictionary = testConfig().dictionaryPath;
    std::ifstream in(dictionary);
    if (!in) {
        GTEST_SKIP() << "no dictionary at " << dictionary;
    }
    std::map<std::string, std::vector<std::string>> phonesOf;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        for (std::string phone; fields >> phone;) {
            phonesOf[word].push_back(phone);
        }
    }
    std::set<std::string> seen;
    for (const std::string& prompt : phoneCoveringPrompts()) {
        std::istringstream words(prompt);
        for (std::string word; words >> word;) {
            ASSERT_TRUE(phonesOf.count(word)) << word;
            seen.insert(phonesOf[word].begin(), phonesOf[word].end());
        }
    }
    for (const char* phone :
         {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D", "DH", "EH", "ER", "EY",
          "F",  "G",  "HH", "IH", "IY", "JH", "K",  "L",  "M", "N",  "NG", "OW", "OY",
          "P",  "R",  "S",  "SH", "T",  "TH", "UH", "UW", "V", "W",  "Y",  "Z",  "ZH"}) {
        EXPECT_TRUE(seen.count(phone)) << phone;
    }
}

/// Voices the model fits badly: espeak-ng voices with their vocal tract made longer or shorter.
/// Each gains on its held-back prompts from the warp the training fits, from the transform of
/// the acoustic model it fits then, or from both; what is kept never does worse than what was
/// in use.
TEST(VoiceTraining, AdaptationRaisesAccuracyOnHeldBackPromptsOfNewVoices) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    const std::vector<SpeechVoice> voices = testVoices();
    const struct {
        std::size_t voice;
        double factor;
        bool warpGains;
        bool transformGains;
    } cases[] = {{5, 0.80, true, true},
                 {0, 0.82, true, true},
                 {2, 1.30, true, false},
                 // The warp reaches no further than 1.20; the transform takes it on from there.
                 {4, 1.25, false, true}};
    for (const auto& c : cases) {
        const SpeechVoice& voice = voices[c.voice];
        SCOPED_TRACE(voice.name + " x" + std::to_string(c.factor));
        // Partial commands are not rejected here: a voice this far from the model loses the
        // last words of some commands to the garbage loop until it is adapted, and the two
        // prompts in ten that move so would blur what the adaptation itself gains.
        PocketSphinxConfig config = testConfig();
        config.garbageAfterWordsProbability = 0;
        const VoiceTrainingResult result = trainVoice(config, session(voice, c.factor));
        ASSERT_TRUE(result.trained) << result.error;
        printFigures(voice, c.factor, result);
        EXPECT_EQ(result.heldBack, static_cast<int>(kMinPrompts * 2 / 4));
        if (c.warpGains) {
            EXPECT_GT(result.rightAfter, result.rightBefore);
        }
        EXPECT_EQ(result.warpKept, result.warpFitted);
        EXPECT_EQ(c.factor < 1, result.warpFitted < 1);
        EXPECT_TRUE(result.transformFitted) << result.transformNote;
        if (c.transformGains) {
            EXPECT_GT(result.rightWithTransform, result.rightWithoutTransform);
            EXPECT_TRUE(result.transformKept);
        }
        EXPECT_EQ(result.transformKept, result.transformNote.empty()) << result.transformNote;
        EXPECT_GE(result.rightKept, std::max(result.rightBefore, result.rightAfter));
    }
}

/// Recordings too short to adapt the acoustic model to still train the warp: the transform is
/// left out and the result says why.
TEST(VoiceTraining, TooLittleSpeechForTheModelLeavesItOutAndTrainsTheRest) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    std::vector<VoiceRecording> recordings;
    for (const char* word : {"jump", "fire", "stop", "go", "left", "right", "up", "down"}) {
        SpeechClip clip;
        std::string error;
        ASSERT_TRUE(makeClip({word}, testVoices()[0], {}, clip, error)) << error;
        recordings.push_back({word, clip.samples});
    }
    const VoiceTrainingResult result = trainVoice(testConfig(), recordings);
    ASSERT_TRUE(result.trained) << result.error;
    EXPECT_FALSE(result.transformFitted);
    EXPECT_FALSE(result.transformKept);
    EXPECT_NE(result.transformNote.find("too little speech"), std::string::npos)
        << result.transformNote;
    EXPECT_EQ(result.rightKept,
              result.warpKept == result.warpFitted ? result.rightAfter : result.rightBefore);
}

/// Not a check: the figures of adaptation for more voices, run by hand
/// (--gtest_also_run_disabled_tests --gtest_filter='VoiceTraining.DISABLED_*').
TEST(VoiceTraining, DISABLED_AdaptationFiguresForMoreVoices) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    const std::vector<SpeechVoice> voices = testVoices();
    const struct {
        std::size_t voice;
        double factor;
    } cases[] = {{5, 0.80}, {0, 0.82}, {2, 1.30}, {4, 1.25}, {1, 1.30}, {3, 1.0}, {0, 1.0}};
    for (const auto& c : cases) {
        const std::vector<VoiceRecording> recordings = session(voices[c.voice], c.factor);
        const auto start = std::chrono::steady_clock::now();
        const VoiceTrainingResult result = trainVoice(testConfig(), recordings);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(result.trained) << result.error;
        printFigures(voices[c.voice], c.factor, result);
        std::printf("  training took %.1f s\n", took.count());
    }
}

/// The engine's side of the training dialog: prompts from the open list, training that keeps a
/// profile every later recogniser loads, and forgetting it.
TEST(VoiceTraining, EngineKeepsTheProfileForLaterRecognisersAndForgetsIt) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    const std::string folder = makeTemporaryFolder("kelvora-voice");
    PocketSphinxConfig config = testConfig();
    config.speakerWarpPath = folder + "/state/kelvora/speaker-warp";
    config.voiceProfilePath = folder + "/data/kelvora/voice";
    config.speakerTransformPath = voiceProfileTransformPath(config.voiceProfilePath);
    QueueDispatcher ui;
    RecordingEngineDialogs dialogs;
    // As the program wires it: a recogniser made later reads the warp kept.
    PocketSphinxEngine engine(
        config, ui, [] { return std::unique_ptr<AudioSource>(); }, {}, &dialogs,
        [](PocketSphinxConfig& fresh) {
            fresh.speakerWarp = readSpeakerWarp(fresh.speakerWarpPath);
        });
    std::string error;
    auto editor = engine.createContext(error);
    ASSERT_TRUE(editor) << error;
    CommandGrammar grammar(*editor);
    grammar.load({"launch rocket", "reload"});
    editor->waitForGrammar();
    auto setup = engine.createContext(error);
    ASSERT_TRUE(setup) << error;

    dialogs.onShow = [&](const std::string&, EngineDialogHost& host) {
        const std::vector<std::string> prompts = host.voiceTrainingPrompts();
        ASSERT_EQ(prompts.size(), kMinPrompts);
        EXPECT_EQ(prompts[0], "launch rocket");
        EXPECT_EQ(prompts[1], "reload");
        EXPECT_FALSE(host.hasVoiceProfile());
        std::vector<PromptRecording> recordings;
        for (const VoiceRecording& recording : session(testVoices()[5], 0.80)) {
            recordings.push_back({recording.text, recording.audio});
        }
        const VoiceTrainingOutcome outcome = host.trainVoice(recordings);
        ASSERT_TRUE(outcome.trained) << outcome.error;
        EXPECT_TRUE(outcome.kept);
        EXPECT_TRUE(outcome.modelAdapted) << outcome.note;
        EXPECT_GT(outcome.rightAfter, outcome.rightBefore);
        EXPECT_TRUE(host.hasVoiceProfile());
    };
    setup->DisplayUI(0, "Kelvora!", kUserTrainingUI);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const double kept = readVoiceProfileWarp(config.voiceProfilePath);
    EXPECT_LT(kept, 1.0);
    EXPECT_EQ(readVoiceRecordings(config.voiceProfilePath).size(), kMinPrompts * 2);
    EXPECT_EQ(engine.createContext(error)->statistics().speakerWarp, kept);
    // The recogniser already listening takes the trained voice before its next utterance.
    RecordingSink sink;
    editor->SetEventSink(&sink);
    const auto listenOnce = [&] {
        editor->waitForSpeakerFit();
        decodeSamples(*editor, ui, sink, std::vector<std::int16_t>(1600, 0),
                      PocketSphinxRecoContext::EndOfAudio::EndUtterance);
        return editor->statistics().speakerWarp;
    };
    EXPECT_EQ(listenOnce(), kept);
    // Later decoders load the transform from the profile (SpeakerTransform tests).
    EXPECT_TRUE(speakerTransformFits(config.speakerTransformPath, config.acousticModelPath));

    dialogs.onShow = [&](const std::string&, EngineDialogHost& host) {
        ASSERT_TRUE(host.forgetVoice(error)) << error;
        EXPECT_FALSE(host.hasVoiceProfile());
    };
    setup->DisplayUI(0, "Kelvora!", kUserTrainingUI);
    EXPECT_EQ(engine.createContext(error)->statistics().speakerWarp, 1.0);
    EXPECT_EQ(listenOnce(), 1.0);
    EXPECT_FALSE(std::filesystem::exists(config.speakerTransformPath));
    std::filesystem::remove_all(folder);
}

TEST(VoiceTraining, TooFewRecordingsTrainNothing) {
    const VoiceTrainingResult result = trainVoice(testConfig(), {{"jump", {}}, {"fire", {}}});
    EXPECT_FALSE(result.trained);
    EXPECT_NE(result.error.find("at least 8"), std::string::npos) << result.error;
}

TEST(VoiceProfile, WrittenWholeReadBackAndForgotten) {
    const std::string folder = makeTemporaryFolder("kelvora-voice");
    const std::string profile = folder + "/kelvora/voice";
    const std::string warpPath = folder + "/state/speaker-warp";
    std::vector<VoiceRecording> recordings{{"jump", {1, -2, 3}}, {"open map", {4, 5}}};
    VoiceTrainingResult result;
    result.warpKept = 0.88;
    std::string error;
    // A transform not kept is not written ...
    result.transform.streams.resize(3);
    ASSERT_TRUE(writeVoiceProfile(profile, recordings, result, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(voiceProfileTransformPath(profile)));
    // ... one kept is, with the rest of the profile.
    result.transformKept = true;
    for (auto& stream : result.transform.streams) {
        stream.size = 1;
        stream.a = {0.9};
        stream.b = {-2};
        stream.h = {1.1};
    }
    ASSERT_TRUE(writeVoiceProfile(profile, recordings, result, error)) << error;
    SpeakerTransform transform;
    ASSERT_TRUE(readSpeakerTransform(voiceProfileTransformPath(profile), transform, error))
        << error;
    EXPECT_EQ(transform.streams.size(), 3u);
    EXPECT_EQ(readVoiceProfileWarp(profile), 0.88);
    const auto back = readVoiceRecordings(profile);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].text, "open map");
    EXPECT_EQ(back[0].audio, recordings[0].audio);

    // A profile that cannot be completed leaves the good one as it was.
    std::filesystem::create_directories(profile + ".new");
    std::filesystem::permissions(folder + "/kelvora", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
    result.warpKept = 1.12;
    const bool replaced = writeVoiceProfile(profile, {{"fire", {7}}}, result, error);
    std::filesystem::permissions(folder + "/kelvora", std::filesystem::perms::owner_all);
    if (!replaced) {  // (root may write anyway)
        EXPECT_EQ(readVoiceProfileWarp(profile), 0.88);
        EXPECT_EQ(readVoiceRecordings(profile).size(), 2u);
        EXPECT_TRUE(std::filesystem::exists(voiceProfileTransformPath(profile)));
    }

    ASSERT_TRUE(writeSpeakerWarp(warpPath, 0.88));
    ASSERT_TRUE(forgetVoice(profile, warpPath, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(profile));
    EXPECT_FALSE(std::filesystem::exists(warpPath));
    EXPECT_FALSE(std::filesystem::exists(voiceProfileTransformPath(profile)));
    EXPECT_EQ(readVoiceProfileWarp(profile), 0);
    EXPECT_TRUE(readVoiceRecordings(profile).empty());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvora::testing
