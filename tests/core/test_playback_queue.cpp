// The player's own thread: jobs in order, each on its own timeline; a stop that ends the
// record being played, forgets the queue and lets go of everything; destruction mid-hold.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "input/PlaybackQueue.h"
#include "input/StopSwitch.h"
#include "platform/SteadyClock.h"
#include "platform/fake/FakeInputRecorder.h"
#include "platform/fake/FakeKeyboardLayout.h"

namespace kelvora {
namespace {

using Trace = std::vector<std::string>;
using std::chrono::milliseconds;

KeyRecord key(const std::string& name, std::int64_t hold = 0, std::int64_t repeat = 1,
              bool shift = false) {
    KeyRecord record;
    record.keyString = name;
    record.keyHold = hold;
    record.keyDelay = 0;
    record.keyRepeat = repeat;
    if (shift) {
        record.keyShift = 1;
    }
    return record;
}

PlaybackJob job(std::vector<KeyList> commands) {
    return PlaybackJob{.commands = std::move(commands), .activationType = 0, .activationKey = {}};
}

class PlaybackQueueTest : public ::testing::Test {
protected:
    void TearDown() override {
        queue.waitUntilIdle();
        EXPECT_FALSE(recorder.holdsAnything());
    }

    Trace played() {
        queue.waitUntilIdle();
        return recorder.traceLines();
    }

    VirtualClock clock;
    FakeInputRecorder recorder{clock};
    FakeKeyboardLayout layout;
    bool activationHeld = false;
    PlaybackQueue queue{recorder, layout, clock,
                        [this](const std::optional<KeyRecord>&) { return activationHeld; }};
};

// Each job starts its timeline when the one before it has ended (with the pause after its
// last record); the commands of one job share one timeline.
TEST_F(PlaybackQueueTest, JobsPlayInTheOrderGivenEachOnItsOwnTimeline) {
    queue.play(job({{key("a")}, {key("b")}}));
    queue.play(job({}));
    queue.play(job({{key("r")}}));
    EXPECT_EQ(played(),
              (Trace{"0 key 0x41 0x1e down", "30 key 0x41 0x1e up", "60 key 0x42 0x30 down",
                     "90 key 0x42 0x30 up", "120 key 0x52 0x13 down", "150 key 0x52 0x13 up"}));
    EXPECT_EQ(queue.interruptedJobs(), 0);
}

// A stop in the middle of a repeated minute-long hold of Shift+X lets go of X and Shift at
// that moment and plays nothing more of the job, nor the job queued behind it; a job handed
// in after the stop plays as usual.
TEST_F(PlaybackQueueTest, AStopEndsTheHoldForgetsTheQueueAndLetsLaterJobsPlay) {
    // Set before anything plays: the clock is the player thread's from then on.
    clock.at(milliseconds(90000), [this] {
        queue.stop();
        queue.play(job({{key("r")}}));
    });
    queue.play(job({{key("x", 60000, 5, true), key("a")}}));
    queue.play(job({{key("b")}}));
    EXPECT_EQ(played(), (Trace{// round 1
                               "0 key 0x10 0x2a down", "30 key 0x58 0x2d down",
                               "60030 key 0x58 0x2d up", "60060 key 0x10 0x2a up",
                               // round 2, stopped in the hold
                               "60060 key 0x10 0x2a down", "60090 key 0x58 0x2d down",
                               "90000 key 0x58 0x2d up", "90000 key 0x10 0x2a up",
                               // handed in after the stop
                               "90000 key 0x52 0x13 down", "90030 key 0x52 0x13 up"}));
    EXPECT_EQ(queue.interruptedJobs(), 1);
}

// In push-to-activate mode the player presses the user's activation key again after each key;
// a stop while nothing plays lets go of that too.
TEST_F(PlaybackQueueTest, AStopWhileIdleReleasesWhatThePlayerLeftDown) {
    activationHeld = true;
    queue.play(
        PlaybackJob{.commands = {{key("r")}}, .activationType = 1, .activationKey = key("q")});
    EXPECT_EQ(played(), (Trace{"0 key 0x51 0x10 up", "0 key 0x52 0x13 down", "30 key 0x52 0x13 up",
                               "30 key 0x51 0x10 down"}));
    EXPECT_TRUE(recorder.holdsAnything());
    queue.stop();
    queue.waitUntilIdle();
    EXPECT_FALSE(recorder.holdsAnything());
    EXPECT_EQ(recorder.traceLines().back(), "60 key 0x51 0x10 up");
}

/// Passes events on to a recorder and says when the first key went down.
class FirstPressSignal : public InputInjector {
public:
    explicit FirstPressSignal(InputInjector& target) : target_(target) {}
    void keybd_event(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags,
                     std::uintptr_t extraInfo) override {
        target_.keybd_event(virtualKey, scanCode, flags, extraInfo);
        if ((flags & KEYEVENTF_KEYUP) == 0) {
            pressed_.set_value();
        }
    }
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t data,
                     std::uintptr_t extraInfo) override {
        target_.mouse_event(flags, dx, dy, data, extraInfo);
    }
    void releaseAll() override { target_.releaseAll(); }
    void waitForPress() { pressed_.get_future().wait(); }

private:
    InputInjector& target_;
    std::promise<void> pressed_;
};

// On the real clock: the list closing (the queue destroyed) during a minute-long hold ends it
// then, not a minute later, with the key released.
TEST(PlaybackQueueSteadyClockTest, DestroyingTheQueueMidHoldReleasesAtOnce) {
    SteadyClock clock;
    FakeInputRecorder recorder{clock};
    FirstPressSignal injector(recorder);
    FakeKeyboardLayout layout;
    const auto started = std::chrono::steady_clock::now();
    {
        PlaybackQueue queue(injector, layout, clock, nullptr);
        queue.play(job({{key("x", 60000)}}));
        injector.waitForPress();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_EQ(recorder.events().size(), 2U);
    EXPECT_EQ(recorder.events()[1].flags & KEYEVENTF_KEYUP, KEYEVENTF_KEYUP);
    EXPECT_FALSE(recorder.holdsAnything());
}

// The program's end: once the stop switch's wait returns, every player has let go of its
// held key and sends nothing more, so the program's last release is the last event.
TEST(PlaybackQueueSteadyClockTest, AStopAndWaitReturnsOnlyOnceTheHoldIsLetGo) {
    SteadyClock clock;
    FakeInputRecorder recorder{clock};
    FirstPressSignal injector(recorder);
    FakeKeyboardLayout layout;
    StopSwitch stopSwitch;
    PlaybackQueue queue(injector, layout, clock, nullptr);
    stopSwitch.attach(queue);
    queue.play(job({{key("x", 60000)}, {key("y")}}));
    injector.waitForPress();
    stopSwitch.pressAndWait();
    EXPECT_TRUE(queue.idle());
    ASSERT_EQ(recorder.events().size(), 2U);
    EXPECT_EQ(recorder.events()[1].flags & KEYEVENTF_KEYUP, KEYEVENTF_KEYUP);
    EXPECT_FALSE(recorder.holdsAnything());
    stopSwitch.detach(queue);
}

}  // namespace
}  // namespace kelvora
