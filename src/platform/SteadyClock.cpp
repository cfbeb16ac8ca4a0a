#include "platform/SteadyClock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

namespace kelvora {

static_assert(std::atomic<bool>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "requestStop must be async-signal-safe, which needs lock-free atomics");
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t),
              "the wake counter is waited on as a futex word");

namespace {

std::uint32_t* futexWord(std::atomic<std::uint32_t>& counter) {
    return reinterpret_cast<std::uint32_t*>(&counter);
}

}  // namespace

Clock::Duration SteadyClock::now() {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return std::chrono::duration_cast<Duration>(std::chrono::seconds(time.tv_sec) +
                                                std::chrono::nanoseconds(time.tv_nsec));
}

bool SteadyClock::sleepUntil(Duration deadline) {
    return sleep(deadline, nullptr);
}

bool SteadyClock::sleepUntil(Duration deadline, const std::atomic<bool>& interrupted) {
    return sleep(deadline, &interrupted);
}

bool SteadyClock::sleep(Duration deadline, const std::atomic<bool>* interrupted) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - seconds);
    const timespec until{static_cast<time_t>(seconds.count()), static_cast<long>(nanos.count())};
    for (;;) {
        // Read before the flags: a wake that comes after this read changes the counter, and
        // the wait below then returns at once.
        const std::uint32_t seen = wakeCount_.load();
        if (stopRequested_.load() || (interrupted != nullptr && interrupted->load())) {
            return false;
        }
        if (now() >= deadline) {
            return true;
        }
        // An absolute CLOCK_MONOTONIC timeout (an hrtimer, accurate to tens of microseconds).
        // It returns at the deadline, on a wake, on a signal (EINTR) or when the counter moved
        // already (EAGAIN): each way the loop looks again.
        ::syscall(SYS_futex, futexWord(wakeCount_), FUTEX_WAIT_BITSET_PRIVATE, seen, &until,
                  nullptr, FUTEX_BITSET_MATCH_ANY);
    }
}

void SteadyClock::wake() {
    wakeCount_.fetch_add(1);
    ::syscall(SYS_futex, futexWord(wakeCount_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void SteadyClock::requestStop() noexcept {
    stopRequested_.store(true);
    // syscall() is async-signal-safe; errno is kept for the interrupted code.
    const int savedErrno = errno;
    wake();
    errno = savedErrno;
}

}  // namespace kelvora
