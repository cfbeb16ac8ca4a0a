/*
 * Plays queued jobs one at a time on a thread of its own. play() and stop() only change state
 * under the mutex and wake that thread; run() acts on it, dropping the lock while it plays or
 * releases keys. A stop is finished by a separate release step, which comes before any further
 * job.
 */
#include "input/PlaybackQueue.h"

#include <utility>

namespace kelvora {

PlaybackQueue::PlaybackQueue(InputInjector& injector, KeyboardLayout& layout, Clock& clock,
                             ActivationTest isPressed)
    : injector_(injector),
      clock_(clock),
      activation_(std::move(isPressed)),
      player_(injector, layout, clock, activation_) {
    // The player gets the flag before the thread starts, so no job can run without it.
    player_.setInterruption(&interrupted_);
    thread_ = std::thread([this] { run(); });
}

PlaybackQueue::~PlaybackQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set before stop() so that play() cannot refill the queue once it is cleared. The release
        // that stop() requests also wakes run(), which then reaches its exit.
        quitting_ = true;
    }
    stop();
    thread_.join();
}

void PlaybackQueue::play(PlaybackJob job) {
    {
        std::lock_guard lock(mutex_);
        if (quitting_) {
            return;
        }
        queue_.push_back(std::move(job));
    }
    wakePlayer_.notify_one();
}

void PlaybackQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        // Requested even when nothing plays, and it keeps the queue from counting as idle until
        // the release is done.
        releasePending_ = true;
        if (playing_) {
            interrupted_ = true;
        }
    }
    clock_.wake();
    wakePlayer_.notify_one();
}

void PlaybackQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    becameIdle_.wait(lock, [this] { return idleLocked(); });
}

bool PlaybackQueue::idle() const {
    std::lock_guard lock(mutex_);
    return idleLocked();
}

int PlaybackQueue::interruptedJobs() const {
    std::lock_guard lock(mutex_);
    return interruptedJobs_;
}

bool PlaybackQueue::idleLocked() const {
    return queue_.empty() && !playing_ && !releasePending_;
}

void PlaybackQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wakePlayer_.wait(lock, [this] { return quitting_ || releasePending_ || !queue_.empty(); });
        // Checked before the queue: a job added right after a stop must not start with
        // interrupted_ still set, nor have its keys let go by the old stop's release.
        if (releasePending_) {
            // A stop: what the record being played held was let go as it ended; this lets go
            // of the rest (an activation key pressed again, anything else held).
            releasePending_ = false;
            interrupted_ = false;
            lock.unlock();
            injector_.releaseAll();
            lock.lock();
        } else if (!queue_.empty()) {
            const PlaybackJob job = std::move(queue_.front());
            queue_.pop_front();
            playing_ = true;
            lock.unlock();
            playJob(job);
            lock.lock();
            playing_ = false;
            // Still set if a stop came during the job, since only the release step clears it.
            // Several stops during one job count once.
            if (interrupted_) {
                ++interruptedJobs_;
            }
        }
        // After an interrupted job the release is still pending, so waiters are notified, and a
        // quitting thread ends, only after the next round.
        if (idleLocked()) {
            becameIdle_.notify_all();
            if (quitting_) {
                return;
            }
        }
    }
}

void PlaybackQueue::playJob(const PlaybackJob& job) {
    activation_.type = job.activationType;
    activation_.key = job.activationKey;
    bool started = false;
    for (const KeyList& keys : job.commands) {
        for (const KeyRecord& record : keys) {
            // The timeline starts at the first actual record, so empty key lists before it do not
            // start one.
            if (!started) {
                player_.beginSequence();
                started = true;
            }
            // A false result from either call abandons the whole job, including its remaining
            // commands.
            if (!player_.playKeystroke(record) || !player_.pause(ActionPlayer::kFixedPauseMs)) {
                return;
            }
        }
    }
}

}  // namespace kelvora
