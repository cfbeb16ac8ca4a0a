#include "app/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kelvora {

namespace {

// The write end of the pipe, for the signal handler: a handler receives nothing but the
// signal number, so this is the one place the process keeps state for it.
volatile std::sig_atomic_t signalPipe = -1;

void forwardSignal(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    if (signalPipe >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(signalPipe, &byte, 1);
    }
    errno = savedErrno;
}

constexpr unsigned char kStopThread = 0;

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    signalPipe = writeFd_;
    thread_ = std::thread([this] { run(); });

    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls of other threads restart; the program notices the signal
    // through the pipe, not through EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &action, &previous_[i]);
    }
    installed_ = true;
}

TerminationSignals::~TerminationSignals() {
    if (installed_) {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
    if (thread_.joinable()) {
        [[maybe_unused]] const ssize_t written = ::write(writeFd_, &kStopThread, 1);
        thread_.join();
    }
    signalPipe = -1;
    if (readFd_ >= 0) {
        ::close(readFd_);
    }
    if (writeFd_ >= 0) {
        ::close(writeFd_);
    }
}

void TerminationSignals::run() {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = ::read(readFd_, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || byte == kStopThread) {
            return;
        }
        if (onSignal_) {
            onSignal_(byte);
        }
    }
}

}  // namespace kelvora
