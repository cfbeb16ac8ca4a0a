#pragma once

#include <array>
#include <csignal>
#include <functional>
#include <thread>

namespace kelvora {

/// Turns SIGINT, SIGTERM and SIGHUP into a call of `onSignal` on a thread of its own, so that
/// the program can end the way it ends when closed: every key it holds released.
///
/// The call does not come on the user-interface thread, because that thread may be asleep
/// in the middle of a command's keystrokes (playback waits there): the handler is expected to
/// stop the clock those waits run on, which makes the playback release its keys and return,
/// and then to ask the event loop to quit. The signal handler itself only writes the signal
/// number into a pipe (the one thing it may safely do); the thread reads it.
///
/// One instance at a time; the previous handlers come back when it is destroyed.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void(int signalNumber)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    /// Whether the handlers are in place (false when the pipe could not be made).
    bool installed() const { return installed_; }

private:
    void run();

    static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

    std::function<void(int)> onSignal_;
    int readFd_ = -1;
    int writeFd_ = -1;
    bool installed_ = false;
    std::array<struct sigaction, kSignals.size()> previous_{};
    std::thread thread_;
};

}  // namespace kelvora
