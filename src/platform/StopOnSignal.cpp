/*
 * Hands stop signals from sigwait on a dedicated thread to a callback; the destructor wakes the
 * same wait with a third signal, so the thread can be joined.
 */
#include "platform/StopOnSignal.h"

#include <pthread.h>

#include <utility>

namespace kelvora {

StopOnSignal::StopOnSignal(std::function<void()> onStop) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, kDoneSignal);
    pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
    waiter_ = std::thread([this, stop = std::move(onStop)] {
        int received = 0;
        if (sigwait(&signals_, &received) == 0 && received != kDoneSignal) {
            signal_ = received;
            // Set after signal_, so whoever sees stopped() true reads the signal number, not 0.
            stopped_ = true;
            stop();
        }
    });
}

StopOnSignal::~StopOnSignal() {
    pthread_kill(waiter_.native_handle(), kDoneSignal);
    waiter_.join();
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace kelvora
