// What happens to the keys a program holds through XTEST when it ends: released by its own
// handler on SIGTERM, and what the server does when the program is killed outright.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "platform/x11/X11InputInjector.h"
#include "x11/X11Fixture.h"

namespace kelvora::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

enum class OnTerm { kReleaseAll, kNothing };

/// A child process that holds Shift, Ctrl, A, the left button and X1 through its own
/// injector, then waits. With OnTerm::kReleaseAll it waits for SIGTERM the way a program's
/// signal-waiting thread does and calls releaseAll; otherwise it just waits to be killed.
class Holder {
public:
    Holder(const std::string& displayName, OnTerm onTerm) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            runChild(displayName, onTerm, ready[1]);
        }
        close(ready[1]);
        readyFd_ = ready[0];
    }

    ~Holder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (readyFd_ >= 0) {
            close(readyFd_);
        }
    }

    /// Waits until the child holds its keys.
    bool waitUntilHolding() {
        pollfd fd{readyFd_, POLLIN, 0};
        char byte = 0;
        return pid_ > 0 && poll(&fd, 1, 5000) == 1 && read(readyFd_, &byte, 1) == 1 && byte == 'h';
    }

    /// Sends `signal` and waits for the child to end; returns its wait status.
    int stop(int signal) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    [[noreturn]] static void runChild(const std::string& displayName, OnTerm onTerm, int ready) {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, nullptr);

        std::string error;
        auto display = X11Display::open(displayName, error);
        if (!display) {
            _exit(2);
        }
        X11InputInjector injector(*display);
        injector.keybd_event(0x10, 0x2A, 0, 0);
        injector.keybd_event(0x11, 0x1D, 0, 0);
        injector.keybd_event(0x41, 0x1E, 0, 0);
        injector.mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
        injector.mouse_event(MOUSEEVENTF_XDOWN, 0, 0, 1, 0);
        display->sync();
        const char holding = 'h';
        if (write(ready, &holding, 1) != 1) {
            _exit(3);
        }
        if (onTerm == OnTerm::kReleaseAll) {
            int signal = 0;
            sigwait(&term, &signal);
            injector.releaseAll();
            _exit(0);
        }
        for (;;) {
            pause();
        }
    }

    pid_t pid_ = -1;
    int readyFd_ = -1;
};

using X11StuckKeysTest = X11Fixture;

TEST_F(X11StuckKeysTest, ATerminatedProgramThatReleasesAllLeavesNothingDown) {
    Holder holder(display_->name(), OnTerm::kReleaseAll);
    ASSERT_TRUE(holder.waitUntilHolding());
    ASSERT_THAT(keysDown(), SizeIs(3));
    ASSERT_THAT(buttonsDown(), SizeIs(2));

    const int status = holder.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_THAT(keysDown(), IsEmpty());
    EXPECT_THAT(buttonsDown(), IsEmpty());
}

// What the server does with the keys of an XTEST client that goes away without releasing
// them (killed, crashed) is recorded as a property: this server keeps them down. The test
// checks that the next program can release them without touching a key the user holds on
// the real keyboard.
TEST_F(X11StuckKeysTest, TheNextProgramReleasesWhatAKilledOneLeftDown) {
    const unsigned userKey = 24;  // the Q key, held on the real keyboard throughout
    ASSERT_TRUE(recorder_->pressRealKey(userKey, true));
    Holder holder(display_->name(), OnTerm::kNothing);
    ASSERT_TRUE(holder.waitUntilHolding());
    const int status = holder.stop(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status));

    // Give the server time to notice the closed connection.
    std::vector<unsigned> keys;
    std::vector<unsigned> buttons;
    for (int attempt = 0; attempt < 20; ++attempt) {
        keys = keysDown();
        buttons = buttonsDown();
        if (keys.size() == 1 && buttons.empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const int keysLeft = static_cast<int>(keys.size()) - 1;
    RecordProperty("keys_left_down_after_kill", keysLeft);
    RecordProperty("buttons_left_down_after_kill", static_cast<int>(buttons.size()));
    std::cout << "after SIGKILL the server keeps " << keysLeft << " of 3 keys and "
              << buttons.size() << " of 2 buttons down\n";

    X11InputInjector nextRun(*display_);
    EXPECT_EQ(nextRun.releaseLeftoverSyntheticInput(), keysLeft + static_cast<int>(buttons.size()));
    EXPECT_THAT(keysDown(), ElementsAre(userKey));
    EXPECT_THAT(buttonsDown(), IsEmpty());
}

}  // namespace
}  // namespace kelvora::test
