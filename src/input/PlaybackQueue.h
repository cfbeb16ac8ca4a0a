#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "input/ActionPlayer.h"
#include "input/ActivationSource.h"
#include "model/KeyRecord.h"
#include "platform/Clock.h"
#include "platform/InputInjector.h"
#include "platform/KeyboardLayout.h"

namespace kelvora {

/// What one accepted utterance plays: the keystrokes of each command said, in spoken order,
/// copied when the recognition was accepted (the list may be edited while they play), and the
/// activation settings as they were then.
struct PlaybackJob {
    std::vector<KeyList> commands;
    std::uint8_t activationType = 0;
    std::optional<KeyRecord> activationKey;
};

/// The player's own thread. It takes jobs in the order they come and plays each as the
/// recogniser always played an utterance: one timeline from its first record, each record
/// followed by a 30 ms pause. The thread that hands the jobs in (the user-interface thread)
/// never waits for them.
///
/// stop() empties the queue, ends the record being played within a fraction of a millisecond
/// (the clock's sleeps are interrupted) and releases every key and button the injector holds.
/// Destruction stops the same way and then ends the thread.
///
/// The player reads nothing but its job, the layout, the clock, the injector and the
/// activation test it is given: all must be safe to use from its thread while the others run.
class PlaybackQueue {
public:
    /// Whether the activation input `key` is held now; called on the player thread.
    using ActivationTest = std::function<bool(const std::optional<KeyRecord>& key)>;

    PlaybackQueue(InputInjector& injector, KeyboardLayout& layout, Clock& clock,
                  ActivationTest isPressed);
    ~PlaybackQueue();
    PlaybackQueue(const PlaybackQueue&) = delete;
    PlaybackQueue& operator=(const PlaybackQueue&) = delete;

    /// Queues `job` behind what is queued or playing. A job with no records plays nothing.
    void play(PlaybackJob job);
    /// Ends whatever is being played and forgets what is queued; every key and button held
    /// is released on the player thread right after. Returns at once; any thread (the stop
    /// key's thread, the player's own).
    void stop();
    /// Returns once nothing is queued, playing or waiting to be released.
    void waitUntilIdle();
    /// Whether nothing is queued, playing or waiting to be released.
    bool idle() const;
    /// How many times a stop ended a job that was playing (for tests and reports).
    int interruptedJobs() const;

private:
    /// The activation settings of the job being played.
    class JobActivation : public ActivationSource {
    public:
        explicit JobActivation(ActivationTest isPressed) : isPressed_(std::move(isPressed)) {}
        std::uint8_t activationType() const override { return type; }
        const std::optional<KeyRecord>& activationKey() const override { return key; }
        bool isPressedActivation() override { return isPressed_ && isPressed_(key); }

        std::uint8_t type = 0;
        std::optional<KeyRecord> key;

    private:
        ActivationTest isPressed_;
    };

    void run();
    void playJob(const PlaybackJob& job);
    bool idleLocked() const;

    InputInjector& injector_;
    Clock& clock_;
    JobActivation activation_;
    ActionPlayer player_;

    mutable std::mutex mutex_;
    std::condition_variable wakePlayer_;
    std::condition_variable becameIdle_;
    std::deque<PlaybackJob> queue_;
    bool playing_ = false;
    bool releasePending_ = false;
    bool quitting_ = false;
    int interruptedJobs_ = 0;
    /// Set by stop() while a job plays; the player's sleeps end as soon as it is.
    std::atomic<bool> interrupted_{false};
    std::thread thread_;
};

}  // namespace kelvora
