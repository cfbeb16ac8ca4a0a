#pragma once

#include <functional>

namespace kelvora {

/// Runs work on the user-interface thread. Engine workers post their events through it; the
/// program implements it with Qt's queued calls, kelvora-cli with its own loop.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    /// Queues `task` to run on the user-interface thread, in posting order. Safe from any thread.
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace kelvora
