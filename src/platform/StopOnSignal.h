#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace kelvora {

/// Turns SIGINT and SIGTERM into a call on a thread of its own, so that a program playing
/// keystrokes can stop cleanly and release what it holds instead of dying with keys down.
///
/// The signals are blocked in the creating thread from construction on; threads started later
/// inherit that mask, so only the waiting thread ever takes them. Create it before starting
/// other threads. `onStop` runs on the waiting thread: it must only do thread-safe things
/// (stop a clock, post to the user-interface thread). Destruction restores the mask.
class StopOnSignal {
public:
    explicit StopOnSignal(std::function<void()> onStop);
    ~StopOnSignal();

    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    /// Whether a signal has arrived (readable from any thread).
    const std::atomic<bool>& stopped() const { return stopped_; }
    /// The signal that arrived, 0 before one did.
    int signal() const { return signal_; }

private:
    // Sent to the waiter when the program ends by itself.
    static constexpr int kDoneSignal = SIGUSR1;

    sigset_t signals_{};
    sigset_t previousMask_{};
    std::atomic<bool> stopped_{false};
    std::atomic<int> signal_{0};
    std::thread waiter_;
};

}  // namespace kelvora
