// kelvora-cli play, run as a user runs it: the dry-run trace, the errors, and a stop by signal.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "support/XEventRecorder.h"

namespace {

namespace fs = std::filesystem;

using kelvora::testing::CliResult;

// Starts the player as a child process and then checks its exit code, output and effect on the X
// server's keys. The fixture writes the same three-command list before each test. start and finish
// are separate steps so that a test can send a signal or press a key while the child still holds
// Shift+X; run joins them where nothing has to happen in between. Dry runs compare exact traces,
// while the tests that really play are skipped when DISPLAY is unset. Two of those also watch the
// keyboard through XEventRecorder, and disturb the child only once two keys are down.
std::string crlf(std::initializer_list<const char*> textLines) {
    return kelvora::testing::crlfLines(textLines);
}

// Command 1 types Ctrl+C; command 2 turns the wheel twice and then holds Shift+X for a minute;
// command 3 has no keystrokes.
const std::string kList = crlf({
    "COMMAND copy",
    "KEY c",
    "HOLD=0",
    "DELAY=0",
    "REPEAT=1",
    "SHIFT=",
    "CTRL=1",
    "ALT=",
    "COMMAND scroll and hold",
    "KEY MOUSE WHEELDN",
    "REPEAT=2",
    "KEY x",
    "HOLD=60000",
    "SHIFT=1",
    "COMMAND nothing",
});

class PlayCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        // Clearing it first covers a leftover from a run that never reached TearDown.
        folder_ = fs::path(::testing::TempDir()) / ("cli_play_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        list_ = folder_ / "list.lcl";
        // The temporary stream is destroyed at the end of this statement, so the list is flushed
        // and closed before a child can open it. Binary mode leaves the CR LF line ends as they
        // are.
        std::ofstream(list_, std::ios::binary) << kList;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Takes its own copy of the arguments, so putting the subcommand in front leaves the caller's
    // vector unchanged. The pid has to go to finish to get the result.
    pid_t start(std::vector<std::string> args) {
        args.insert(args.begin(), "play");
        return kelvora::testing::startCli(folder_, args);
    }
    CliResult finish(pid_t child) { return kelvora::testing::finishCli(folder_, child); }
    CliResult run(const std::vector<std::string>& args) { return finish(start(args)); }

    fs::path folder_;
    fs::path list_;
};

TEST_F(PlayCliTest, DryRunPrintsTheTimedEvents) {
    const CliResult copy = run({list_.string(), "1", "--dry-run"});
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    // The modifier encloses the key: Ctrl goes down at 0 and comes up last at 90. Even with HOLD=0
    // the key's down and up are 30 ms apart.
    EXPECT_EQ(copy.out,
              "0 key 0x11 0x1d down\n30 key 0x43 0x2e down\n60 key 0x43 0x2e up\n"
              "90 key 0x11 0x1d up\n");

    // The records follow each other 30 ms apart, on one timeline.
    const CliResult scroll = run({"--dry-run", list_.string(), "2"});
    EXPECT_EQ(scroll.exitCode, 0) << scroll.err;
    // REPEAT=2 gives the two wheel events. HOLD=60000 then puts the release of x at 120 + 60000 =
    // 60120, with Shift following 30 ms later.
    EXPECT_EQ(scroll.out,
              "0 mouse 0x0800 -120\n30 mouse 0x0800 -120\n90 key 0x10 0x2a down\n"
              "120 key 0x58 0x2d down\n60120 key 0x58 0x2d up\n60150 key 0x10 0x2a up\n");

    // A command without keystrokes succeeds with an empty trace, unlike a number outside the list,
    // which is an error.
    const CliResult nothing = run({list_.string(), "3", "--dry-run"});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.out, "");
}

TEST_F(PlayCliTest, MissingFileOrCommandAndWrongArguments) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errStart;
    };
    // Exit code 1 means the arguments were well formed but could not be carried out: an unreadable
    // file, or a number outside 1 to 3, with -1 read as a number and not as an option. Exit code 2
    // comes with the usage text, for a malformed number, a missing or extra argument or an unknown
    // option.
    const Case cases[] = {
        {{(folder_ / "absent.lcl").string(), "1", "--dry-run"}, 1, "kelvora-cli: cannot read "},
        {{list_.string(), "4", "--dry-run"}, 1, "kelvora-cli: "},
        {{list_.string(), "0", "--dry-run"}, 1, "kelvora-cli: "},
        {{list_.string(), "-1", "--dry-run"}, 1, "kelvora-cli: "},
        {{list_.string(), "one", "--dry-run"}, 2, "usage: kelvora-cli play FILE N [--dry-run]"},
        {{list_.string(), "1x", "--dry-run"}, 2, "usage: "},
        {{list_.string(), "--dry-run"}, 2, "usage: "},
        {{list_.string(), "1", "2", "--dry-run"}, 2, "usage: "},
        {{list_.string(), "1", "--dry"}, 2, "usage: "},
        {{}, 2, "usage: "},
    };
    for (const Case& c : cases) {
        const CliResult result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        // substr shortens the count when the message is shorter than the expected start, so that
        // case fails the comparison instead of throwing.
        EXPECT_EQ(result.err.substr(0, c.errStart.size()), c.errStart);
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(PlayCliTest, SignalStopsPlayingOnTheDisplay) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display";
    }
    for (const int signal : {SIGINT, SIGTERM}) {
        const pid_t child = start({list_.string(), "2"});
        // Well inside the minute that Shift+X is held.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        kill(child, signal);
        const CliResult result = finish(child);
        // Shell convention for an end by signal: 130 for SIGINT (2), 143 for SIGTERM (15).
        EXPECT_EQ(result.exitCode, 128 + signal);
        EXPECT_NE(result.err.find("every key and button released"), std::string::npos)
            << result.err;
    }
}

/// The keysyms of the keys down now, as a second X client sees them.
std::vector<std::string> keysDown(kelvora::test::XEventRecorder& watcher) {
    std::vector<std::string> names;
    for (const unsigned keycode : watcher.keycodesDown()) {
        names.push_back(watcher.keysymOf(keycode));
    }
    return names;
}

// Polls every 5 ms and tests the condition before the deadline, so it is checked at least once
// even with zero patience. The steady clock keeps the wait unaffected by changes to the system
// time.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Killed outright or crashed in the middle of holding Shift+X: the guardian lets go of both.
TEST_F(PlayCliTest, KilledOrCrashedMidHoldTheGuardianReleasesTheKeys) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display";
    }
    kelvora::test::XEventRecorder watcher;
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    // SIGKILL cannot be caught, so in that round no handler in the player can release anything.
    for (const int signal : {SIGKILL, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(signal);
        // Each round has to begin with no keys down, or a leftover key would upset the count of
        // two below.
        watcher.releaseEverything();
        const pid_t child = start({list_.string(), "2", "--stop-key=none"});
        // Wheel turns are not keys, so two keys down means that playing has reached the hold. A
        // signal sent earlier would not test a release.
        ASSERT_TRUE(
            waitFor([&] { return keysDown(watcher).size() == 2; }, std::chrono::seconds(5)));
        EXPECT_EQ(keysDown(watcher), (std::vector<std::string>{"Shift_L", "x"}));
        kill(child, signal);
        finish(child);
        // The release comes from outside the player and may follow its end, hence polling here and
        // not a single check.
        EXPECT_TRUE(
            waitFor([&] { return watcher.keycodesDown().empty(); }, std::chrono::seconds(2)))
            << "still down after the player was gone";
    }
}

// The stop key (Pause unless --stop-key names another), pressed by another program while
// Shift+X is held, ends playing with every key released.
TEST_F(PlayCliTest, TheStopKeyEndsPlayingWithEveryKeyReleased) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display";
    }
    kelvora::test::XEventRecorder watcher;
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    const struct {
        std::vector<std::string> option;
        unsigned keysym;
        const char* name;
    } cases[] = {{{}, 0xff13, "Pause"}, {{"--stop-key=Scroll_Lock"}, 0xff14, "Scroll_Lock"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        watcher.releaseEverything();
        std::vector<std::string> args{list_.string(), "2"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const pid_t child = start(args);
        ASSERT_TRUE(
            waitFor([&] { return keysDown(watcher).size() == 2; }, std::chrono::seconds(5)));
        // XTEST takes keycodes, and which keycode carries a keysym depends on the keyboard
        // mapping. Zero means that no key has it.
        const unsigned keycode = watcher.keycodeOfKeysym(c.keysym);
        ASSERT_NE(keycode, 0U);
        watcher.xtestKey(keycode, true);
        // Without this release the stop key itself would stay down and fail the final check for an
        // empty keyboard.
        watcher.xtestKey(keycode, false);
        const CliResult result = finish(child);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(std::string("stopped by the stop key (") + c.name +
                                  "); every key and button released"),
                  std::string::npos)
            << result.err;
        // Played to the end, the command takes over 60 s because of the hold, so a run under 30 s
        // was cut short.
        EXPECT_LT(result.seconds, 30) << "played on after the stop key";
        // Checked once, without waiting: the keys must already be up when the player has exited.
        EXPECT_TRUE(watcher.keycodesDown().empty());
    }
}

}  // namespace
