#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"

namespace kelvora {

/// The real clock: the monotonic clock of the system (CLOCK_MONOTONIC, the same time base as
/// the X server's event times), with sleeps to absolute deadlines that wake within a fraction
/// of a millisecond and that a stop request or an interruption ends at once.
class SteadyClock : public Clock {
public:
    SteadyClock() = default;
    SteadyClock(const SteadyClock&) = delete;
    SteadyClock& operator=(const SteadyClock&) = delete;

    Duration now() override;
    /// Sleeps until `deadline`; false at once, or as soon as a stop is requested.
    bool sleepUntil(Duration deadline) override;
    bool sleepUntil(Duration deadline, const std::atomic<bool>& interrupted) override;
    void wake() override;

    /// The program is stopping: every sleep, running or to come, returns false from now on.
    /// Safe to call from a signal handler and from any thread.
    void requestStop() noexcept;
    bool stopRequested() const noexcept { return stopRequested_.load(); }

private:
    bool sleep(Duration deadline, const std::atomic<bool>* interrupted);

    std::atomic<bool> stopRequested_{false};
    /// Counts wake-ups; sleepers wait on it as a futex, so a wake between a sleeper's last
    /// look at its flags and its wait is never lost.
    std::atomic<std::uint32_t> wakeCount_{0};
};

}  // namespace kelvora
