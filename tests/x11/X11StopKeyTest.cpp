// The stop key: a grab on the root window that reports presses whatever modifiers are down,
// and that says so when another client holds the key.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/x11/X11StopKey.h"
#include "x11/X11Fixture.h"

namespace kelvora::test {
namespace {

constexpr unsigned long kPause = 0xff13;
constexpr unsigned long kShiftL = 0xffe1;
constexpr unsigned long kNumLock = 0xff7f;

class X11StopKeyTest : public X11Fixture {
protected:
    bool waitForPresses(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (presses_ < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::atomic<int> presses_{0};
};

// Shift held (as by a macro being played) and Num Lock on do not hide a press.
TEST_F(X11StopKeyTest, PressesArriveWithModifiersDown) {
    const unsigned pause = recorder_->keycodeOfKeysym(kPause);
    ASSERT_EQ(X11StopKey::keycodeFor(*display_, "Pause"), pause);
    std::string error;
    const auto stopKey = X11StopKey::start(
        display_->name(), pause, [this] { ++presses_; }, error);
    ASSERT_TRUE(stopKey) << error;
    EXPECT_TRUE(stopKey->grabbedWithAnyModifier());

    const struct {
        const char* name;
        unsigned long modifier;  // 0: none
    } cases[] = {{"bare", 0}, {"with Shift", kShiftL}, {"with Num Lock", kNumLock}};
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned modifier = c.modifier != 0 ? recorder_->keycodeOfKeysym(c.modifier) : 0;
        if (modifier != 0) {
            recorder_->xtestKey(modifier, true);
            if (c.modifier == kNumLock) {
                recorder_->xtestKey(modifier, false);  // a lock toggles on its press
            }
        }
        recorder_->xtestKey(pause, true);
        recorder_->xtestKey(pause, false);
        EXPECT_TRUE(waitForPresses(++expected));
        if (modifier != 0) {
            if (c.modifier == kNumLock) {
                recorder_->xtestKey(modifier, true);  // Num Lock off again
            }
            recorder_->xtestKey(modifier, false);
        }
    }
}

TEST_F(X11StopKeyTest, AKeyAnotherClientHoldsIsRefusedWithAReason) {
    const unsigned pause = recorder_->keycodeOfKeysym(kPause);
    std::string error;
    const auto first = X11StopKey::start(
        display_->name(), pause, [] {}, error);
    ASSERT_TRUE(first) << error;
    const auto second = X11StopKey::start(
        display_->name(), pause, [] {}, error);
    EXPECT_FALSE(second);
    EXPECT_EQ(error, "another program holds the stop key");

    EXPECT_EQ(X11StopKey::keycodeFor(*display_, "NoSuchKeysym"), 0U);
}

}  // namespace
}  // namespace kelvora::test
