#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "input/PlaybackQueue.h"

namespace kelvora {

/// Where the stop key's presses go: every player that is alive is attached here while it
/// lives, and a press stops them all. Thread-safe: the stop key presses it from a thread of
/// its own while players come and go on the user-interface thread.
class StopSwitch {
public:
    /// Stops every attached player (see PlaybackQueue::stop). Returns at once.
    void press() {
        std::lock_guard lock(mutex_);
        for (PlaybackQueue* queue : queues_) {
            queue->stop();
        }
    }

    /// Stops every attached player and returns once each has let go of what it held and
    /// plays nothing more. For the program's end: a player still on its way out of a hold
    /// would otherwise send its release after the program's last one.
    void pressAndWait() {
        std::lock_guard lock(mutex_);
        for (PlaybackQueue* queue : queues_) {
            queue->stop();
        }
        for (PlaybackQueue* queue : queues_) {
            queue->waitUntilIdle();
        }
    }

    void attach(PlaybackQueue& queue) {
        std::lock_guard lock(mutex_);
        queues_.push_back(&queue);
    }

    /// After this returns, no press reaches `queue`.
    void detach(PlaybackQueue& queue) {
        std::lock_guard lock(mutex_);
        std::erase(queues_, &queue);
    }

private:
    std::mutex mutex_;
    std::vector<PlaybackQueue*> queues_;
};

}  // namespace kelvora
