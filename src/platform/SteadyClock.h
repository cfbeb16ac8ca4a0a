#pragma once

#include <atomic>

#include "platform/Clock.h"

namespace kelvora {

/// The real clock: the monotonic clock of the system (CLOCK_MONOTONIC, the same time base as
/// the X server's event times), with sleeps to absolute deadlines that wake within a fraction
/// of a millisecond and that a stop request ends at once.
class SteadyClock : public Clock {
public:
    SteadyClock();
    ~SteadyClock() override;
    SteadyClock(const SteadyClock&) = delete;
    SteadyClock& operator=(const SteadyClock&) = delete;

    Duration now() override;
    /// Sleeps until `deadline`; false at once, or as soon as a stop is requested.
    bool sleepUntil(Duration deadline) override;

    /// The program is stopping: every sleep, running or to come, returns false from now on.
    /// Safe to call from a signal handler and from any thread.
    void requestStop() noexcept;
    bool stopRequested() const noexcept { return stopRequested_.load(); }

private:
    std::atomic<bool> stopRequested_{false};
    int wakeFd_ = -1;  ///< eventfd that a sleep polls; requestStop makes it readable
};

}  // namespace kelvora
