// kelvora-cli recognize, run as a user runs it, on speech made at test time.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "support/SpeechAudio.h"

namespace {

namespace fs = std::filesystem;
using kelvora::testing::ClipOptions;
using kelvora::testing::SpeechClip;

using kelvora::testing::CliResult;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// 1 "reload" types r; 2 "jump" types Ctrl+A; 3 "crouch" types c.
const char* const kList =
    "COMMAND reload\r\nKEY r\r\nHOLD=0\r\nDELAY=0\r\nREPEAT=1\r\n"
    "COMMAND jump\r\nKEY a\r\nHOLD=0\r\nDELAY=0\r\nREPEAT=1\r\nCTRL=1\r\n"
    "COMMAND crouch\r\nKEY c\r\nHOLD=0\r\nDELAY=0\r\nREPEAT=1\r\n";

class RecognizeCliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!kelvora::testing::speechToolsAvailable()) {
            return;
        }
        folder_ = kelvora::testing::makeTemporaryFolder("kelvora-cli-recognize");
        std::ofstream(folder_ / "list.lcl", std::ios::binary) << kList;
        const kelvora::testing::SpeechVoice voice = kelvora::testing::testVoices().front();
        // Commands said in one breath; with push-to-talk the key is let go right after speaking.
        ClipOptions chained;
        chained.gapSeconds = 0.05;
        ClipOptions released;
        released.tailSeconds = 0.1;
        std::string error;
        ready_ = kelvora::testing::makeClip({"crouch"}, voice, ClipOptions{}, warmUp_, error) &&
                 kelvora::testing::makeClip({"reload"}, voice, ClipOptions{}, reload_, error) &&
                 kelvora::testing::makeClip({"jump", "reload"}, voice, chained, chain_, error) &&
                 kelvora::testing::makeClip({"jump"}, voice, released, released_, error) &&
                 kelvora::testing::writeWav(folder_ / "warmup.wav", warmUp_.samples) &&
                 kelvora::testing::writeWav(folder_ / "reload.wav", reload_.samples) &&
                 kelvora::testing::writeWav(folder_ / "chain.wav", chain_.samples) &&
                 kelvora::testing::writeWav(folder_ / "released.wav", released_.samples);
        std::ofstream(folder_ / "text.wav") << "not a sound file\n";
        if (!ready_) {
            std::cerr << "cannot make the test audio: " << error << "\n";
        }
    }

    static void TearDownTestSuite() {
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }

    void SetUp() override {
        if (!ready_) {
            GTEST_SKIP() << "espeak-ng and sox are needed to make the test audio";
        }
    }

    static std::string path(const char* name) { return (folder_ / name).string(); }

    static std::int64_t durationMs(const SpeechClip& clip) {
        return static_cast<std::int64_t>(clip.samples.size()) / 16;
    }

    /// The lines reported for files other than the warm-up clip. A fresh engine starts from the
    /// model's cepstral mean, far from this audio's, and hears its first utterance a second time
    /// (the engine's own tests cover that); each run that checks recognitions opens with a
    /// warm-up clip so that the clips checked here are heard as a running program hears them.
    static std::vector<std::string> checkedLines(const std::string& out) {
        std::vector<std::string> kept;
        for (const std::string& line : lines(out)) {
            if (line.find("warmup.wav") == std::string::npos) {
                kept.push_back(line);
            }
        }
        return kept;
    }

    /// Runs kelvora-cli recognize with `args`; without a display when `withDisplay` is false.
    CliResult run(std::vector<std::string> args, bool withDisplay = true) {
        args.insert(args.begin(), "recognize");
        return kelvora::testing::runCli(folder_, args, withDisplay);
    }

    static inline fs::path folder_;
    static inline bool ready_ = false;
    static inline SpeechClip warmUp_;
    static inline SpeechClip reload_;
    static inline SpeechClip chain_;
    static inline SpeechClip released_;
};

// FILE SPEECH_END_MS DECIDED_MS "TEXT" NUMBER:CONFIDENCE...
const std::regex kPlainLine(R"re(^(\S+) (-?\d+) (-?\d+) "(.*)"((?: \d+:-?[01])*)$)re");

std::string acceptedNumbers(const std::string& numbersWithConfidence) {
    return std::regex_replace(numbersWithConfidence, std::regex(":-?[01]"), "");
}

TEST_F(RecognizeCliTest, ReportsEachRecognitionWithItsTiming) {
    const CliResult result =
        run({path("list.lcl"), path("reload.wav"), path("chain.wav"), "--dry-run"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> reported = lines(result.out);
    ASSERT_EQ(reported.size(), 2U) << result.out << result.err;

    struct Expected {
        std::string file;
        const SpeechClip& clip;
        std::string text;
        std::string numbers;
    };
    const Expected expected[] = {{path("reload.wav"), reload_, "reload ", " 1"},
                                 {path("chain.wav"), chain_, "jump reload ", " 2 1"}};
    for (std::size_t i = 0; i < 2; ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(reported[i], match, kPlainLine)) << reported[i];
        EXPECT_EQ(match[1], expected[i].file);
        EXPECT_EQ(match[4], expected[i].text);
        EXPECT_EQ(acceptedNumbers(match[5]), expected[i].numbers) << reported[i];
        // Times are in the file's own time. The voice detector's end of speech lies near the
        // end of the voice; listening always on, the decision follows the silence wait, well
        // before the file's end.
        const std::int64_t speechEnd = std::stoll(match[2]);
        const std::int64_t decided = std::stoll(match[3]);
        EXPECT_NEAR(speechEnd, expected[i].clip.speechEndMs, 300) << reported[i];
        EXPECT_GE(decided, speechEnd) << reported[i];
        EXPECT_LT(decided, durationMs(expected[i].clip)) << reported[i];
    }
}

TEST_F(RecognizeCliTest, JsonLinesWithPushToTalk) {
    const CliResult result = run({"--json", path("list.lcl"), path("warmup.wav"),
                                  path("released.wav"), "--ptt", "--dry-run"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> reported = checkedLines(result.out);
    ASSERT_EQ(reported.size(), 1U) << result.out << result.err;

    const nlohmann::ordered_json line = nlohmann::ordered_json::parse(reported[0]);
    std::vector<std::string> keys;
    for (const auto& item : line.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"file", "speechEndMs", "decidedMs", "text",
                                              "properties", "accepted", "events"}));
    EXPECT_EQ(line["file"], path("released.wav"));
    EXPECT_EQ(line["text"], "jump ");
    ASSERT_EQ(line["properties"].size(), 1U);
    EXPECT_EQ(line["properties"][0]["name"], "jump");
    EXPECT_EQ(line["properties"][0]["value"], 2);
    EXPECT_TRUE(line["properties"][0]["confidence"].is_number_integer());
    EXPECT_EQ(line["accepted"], nlohmann::json::array({2}));
    // Played as the program plays it, timed from the start of playing.
    EXPECT_EQ(line["events"],
              nlohmann::json::array({"0 key 0x11 0x1d down", "30 key 0x41 0x1e down",
                                     "60 key 0x41 0x1e up", "90 key 0x11 0x1d up"}));
    // The push-to-talk key is released at the file's end, before any silence wait could end
    // the utterance: the decision comes there, at once.
    EXPECT_NEAR(line["decidedMs"].get<std::int64_t>(), durationMs(released_), 20);
    EXPECT_NEAR(line["speechEndMs"].get<std::int64_t>(), released_.speechEndMs, 300);
}

TEST_F(RecognizeCliTest, RealtimePacesTheFileLikeAMicrophone) {
    const CliResult result =
        run({path("list.lcl"), path("warmup.wav"), path("reload.wav"), "--dry-run", "--realtime"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> reported = checkedLines(result.out);
    ASSERT_EQ(reported.size(), 1U) << result.out << result.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(reported[0], match, kPlainLine)) << reported[0];
    EXPECT_EQ(match[4], "reload ");
    // Both files were heard at the pace of their audio.
    const double audioSeconds =
        static_cast<double>(durationMs(warmUp_) + durationMs(reload_)) / 1000.0;
    EXPECT_GE(result.seconds, audioSeconds * 0.9);
}

TEST_F(RecognizeCliTest, ErrorsAndWrongArguments) {
    struct Case {
        std::vector<std::string> args;
        bool withDisplay;
        int exitCode;
        std::string errStart;
    };
    const std::string usage =
        "usage: kelvora-cli recognize LIST AUDIO... [--dry-run] [--ptt] [--realtime] [--json]";
    const Case cases[] = {
        {{}, true, 2, usage},
        {{path("list.lcl"), "--dry-run"}, true, 2, usage},
        {{path("list.lcl"), path("reload.wav"), "--dryrun"}, true, 2, usage},
        {{path("absent.lcl"), path("reload.wav"), "--dry-run"},
         true,
         1,
         "kelvora-cli: cannot read "},
        {{path("list.lcl"), path("absent.wav"), "--dry-run"},
         true,
         1,
         "kelvora-cli: " + path("absent.wav") + ": no such file"},
        {{path("list.lcl"), path("text.wav"), "--dry-run"}, true, 1, "kelvora-cli: "},
        // Keystrokes go to the X display unless --dry-run.
        {{path("list.lcl"), path("reload.wav")}, false, 1, "kelvora-cli: "},
    };
    for (const Case& row : cases) {
        const CliResult result = run(row.args, row.withDisplay);
        EXPECT_EQ(result.exitCode, row.exitCode) << ::testing::PrintToString(row.args);
        EXPECT_EQ(result.err.substr(0, row.errStart.size()), row.errStart)
            << ::testing::PrintToString(row.args);
        EXPECT_EQ(result.out, "") << ::testing::PrintToString(row.args);
    }
}

TEST_F(RecognizeCliTest, InjectsIntoTheDisplay) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display";
    }
    const CliResult result =
        run({path("list.lcl"), path("warmup.wav"), path("released.wav"), "--json", "--ptt"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> reported = checkedLines(result.out);
    ASSERT_EQ(reported.size(), 1U) << result.out << result.err;
    // Real time on the display: the events and their order are fixed, their times are not.
    std::vector<std::string> events;
    const nlohmann::json line = nlohmann::json::parse(reported[0]);
    for (const auto& event : line["events"]) {
        const std::string text = event.get<std::string>();
        events.push_back(text.substr(text.find(' ') + 1));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"key 0x11 0x1d down", "key 0x41 0x1e down",
                                                "key 0x41 0x1e up", "key 0x11 0x1d up"}))
        << result.out;
}

}  // namespace
