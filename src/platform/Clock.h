#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kelvora {

/// Monotonic time and waiting, after kernel32's Sleep.
///
/// Pauses are scheduled against absolute deadlines (sleepUntil) so that a long sequence of
/// pauses ends on time: a relative sleep overshoots a little every time, and the error adds up.
class Clock {
public:
    using Duration = std::chrono::microseconds;

    virtual ~Clock() = default;
    /// Time since an arbitrary fixed origin.
    virtual Duration now() = 0;
    /// Returns true once now() >= deadline (at once when it has passed). Returns false early
    /// when the program is stopping (a quit or a termination signal): the caller then sends no
    /// further input but the releases of what it holds.
    virtual bool sleepUntil(Duration deadline) = 0;
    /// As sleepUntil, and false also as soon as `interrupted` is true: at once when it is true
    /// already, and within a fraction of a millisecond when another thread sets it and then
    /// calls wake().
    virtual bool sleepUntil(Duration deadline, const std::atomic<bool>& interrupted) = 0;
    /// Makes every sleep in progress look at its `interrupted` flag again. Any thread.
    virtual void wake() = 0;

    bool Sleep(std::int64_t milliseconds) {
        return sleepUntil(now() + std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace kelvora
