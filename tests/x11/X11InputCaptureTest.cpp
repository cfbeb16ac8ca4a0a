/*
 * Injects keys and buttons over the fixture's connection and checks that X11InputCapture, which is
 * given only the display's name, reports them to its callback. Work posted to the dispatcher waits
 * in a locked queue until the test drains it. After stop(), a further drain must add nothing to
 * what was seen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "X11Fixture.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11InputCapture.h"
#include "platform/x11/X11InputInjector.h"
#include "platform/x11/X11KeyboardLayout.h"

namespace kelvora::test {
namespace {

/// Runs posted work when the test drains it, as the user-interface thread would.
class QueueDispatcher : public Dispatcher {
public:
    void post(std::function<void()> task) override {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Takes the whole queue under the lock but runs the tasks without it, so a task may itself
    // call post() without deadlocking. Whatever is posted meanwhile waits for the next drain.
    void drain() {
        std::deque<std::function<void()>> tasks;
        {
            const std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) {
            task();
        }
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

class X11InputCaptureTest : public X11Fixture {};

TEST_F(X11InputCaptureTest, SeesKeysAndButtonsWhateverHasTheFocusUntilStopped) {
    QueueDispatcher dispatcher;
    X11InputCapture capture(display_->name(), dispatcher);
    std::vector<CapturedInput> seen;
    std::string error;
    ASSERT_TRUE(capture.start([&](const CapturedInput& input) { seen.push_back(input); }, error))
        << error;

    X11InputInjector injector(*display_);
    X11KeyboardLayout layout(*display_);
    injector.keybd_event(0x41, 0, 0, 0);  // A
    injector.keybd_event(0x41, 0, KEYEVENTF_KEYUP, 0);
    injector.mouse_event(MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0);
    injector.mouse_event(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
    display_->sync();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The sync only guarantees that the server has handled the input; delivery to the capture
    // comes later. The loop therefore drains every 5 ms until four inputs arrive or five seconds
    // pass.
    while (seen.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        dispatcher.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Must be an assertion that ends the test, since the lines below index all four elements.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, CapturedInput::Kind::Key);
    // The captured code is the native key's, so the layout translates it back to the virtual key
    // that was injected.
    EXPECT_EQ(layout.VirtualKeyOfNativeKey(seen[0].code), 0x41);
    EXPECT_TRUE(seen[0].down);
    EXPECT_FALSE(seen[1].down);
    EXPECT_EQ(seen[2].kind, CapturedInput::Kind::Button);
    EXPECT_EQ(seen[2].code, 3u);
    EXPECT_TRUE(seen[2].down);
    EXPECT_FALSE(seen[3].down);
    // Equal stamps are allowed, as inputs this close together can fall within the same
    // millisecond.
    EXPECT_LE(seen[0].timeMs, seen[3].timeMs);

    // Read before the stop but not yet delivered: dropped; after it: not read at all.
    injector.keybd_event(0x42, 0, 0, 0);
    injector.keybd_event(0x42, 0, KEYEVENTF_KEYUP, 0);
    display_->sync();
    // Leaves time for the B events to be read and posted, deliberately without draining, so that
    // they can still be queued when stop() is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    capture.stop();
    dispatcher.drain();
    EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace kelvora::test
