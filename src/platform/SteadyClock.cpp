#include "platform/SteadyClock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace kelvora {

static_assert(std::atomic<bool>::is_always_lock_free,
              "requestStop must be async-signal-safe, which needs a lock-free flag");

SteadyClock::SteadyClock() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SteadyClock::~SteadyClock() {
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

Clock::Duration SteadyClock::now() {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return std::chrono::duration_cast<Duration>(std::chrono::seconds(time.tv_sec) +
                                                std::chrono::nanoseconds(time.tv_nsec));
}

bool SteadyClock::sleepUntil(Duration deadline) {
    while (!stopRequested_.load()) {
        const Duration remaining = deadline - now();
        if (remaining <= Duration::zero()) {
            return true;
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
        const auto nanos =
            std::chrono::duration_cast<std::chrono::nanoseconds>(remaining - seconds);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>(nanos.count())};
        if (wakeFd_ < 0) {
            // Without the eventfd a stop is seen at the deadline at the latest.
            ::ppoll(nullptr, 0, &timeout, nullptr);
            continue;
        }
        pollfd wake{wakeFd_, POLLIN, 0};
        // ppoll returns at the timeout (an hrtimer, accurate to tens of microseconds), when the
        // eventfd becomes readable, or on a signal (EINTR): each way the loop looks again.
        ::ppoll(&wake, 1, &timeout, nullptr);
    }
    return false;
}

void SteadyClock::requestStop() noexcept {
    stopRequested_.store(true);
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        // write() is async-signal-safe; errno is kept for the interrupted code.
        const int savedErrno = errno;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
        errno = savedErrno;
    }
}

}  // namespace kelvora
