// The real clock the player sleeps on: deadlines are kept, and a stop ends a sleep at once.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/SteadyClock.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;

TEST(SteadyClock, SleepsUntilTheDeadlineAndNotLess) {
    SteadyClock clock;
    const Clock::Duration start = clock.now();
    Clock::Duration deadline = start;
    for (int i = 0; i < 5; ++i) {
        deadline += 3ms;
        ASSERT_TRUE(clock.sleepUntil(deadline));
        EXPECT_GE(clock.now(), deadline);
    }
    EXPECT_TRUE(clock.sleepUntil(start));  // a deadline in the past returns at once
}

TEST(SteadyClock, StopFromAnotherThreadEndsASleep) {
    SteadyClock clock;
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        clock.requestStop();
    });
    // Were the stop not seen, this would sleep for an hour.
    EXPECT_FALSE(clock.sleepUntil(clock.now() + std::chrono::hours(1)));
    stopper.join();
    EXPECT_TRUE(clock.stopRequested());
    EXPECT_FALSE(clock.sleepUntil(clock.now() - 1ms));  // and every later sleep
}

SteadyClock* signalledClock = nullptr;

TEST(SteadyClock, StopFromASignalHandlerEndsASleep) {
    SteadyClock clock;
    signalledClock = &clock;
    struct sigaction action {};
    action.sa_handler = [](int) { signalledClock->requestStop(); };
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    const pthread_t sleeper = pthread_self();
    std::thread sender([sleeper] {
        std::this_thread::sleep_for(20ms);
        pthread_kill(sleeper, SIGUSR1);
    });
    EXPECT_FALSE(clock.sleepUntil(clock.now() + std::chrono::hours(1)));
    sender.join();
    sigaction(SIGUSR1, &previous, nullptr);
    signalledClock = nullptr;
}

}  // namespace
}  // namespace kelvora
