#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/InputInjector.h"

namespace kelvora {

/// A clock whose time moves only when somebody sleeps: sleepUntil jumps to the deadline at
/// once. Starts at 0. A stop can be scheduled to arrive at a given time, as a termination
/// signal would arrive during a pause, and so can any action (a stop key pressed, another
/// utterance recognised): it runs on the sleeping thread when the time passes it.
///
/// Not thread-safe: one thread sleeps on it at a time, and others look at it only while
/// nobody sleeps (after the player has gone idle).
class VirtualClock : public Clock {
public:
    Duration now() override { return now_; }
    /// Jumps to `deadline` (when it lies ahead) and returns true; once the stop time is
    /// reached, jumps only to the stop time and returns false, then and on every later call.
    /// Actions due up to `deadline` run first, each at its own time.
    bool sleepUntil(Duration deadline) override;
    /// As sleepUntil; false at once when `interrupted` is set, or at the time of the action
    /// that set it.
    bool sleepUntil(Duration deadline, const std::atomic<bool>& interrupted) override;
    void wake() override {}

    /// Runs `action` when a sleep reaches `at`.
    void at(Duration at, std::function<void()> action) { actions_.emplace(at, std::move(action)); }

    /// The program starts stopping at `at` (now or later).
    void stopAt(Duration at) { stopAt_ = at; }
    bool stopping() const { return now_ >= stopAt_; }
    int sleepCount() const { return sleepCount_; }

private:
    bool sleep(Duration deadline, const std::atomic<bool>* interrupted);

    Duration now_{0};
    Duration stopAt_{Duration::max()};
    std::multimap<Duration, std::function<void()>> actions_;
    int sleepCount_ = 0;
};

/// One event as the recorder received it.
struct RecordedEvent {
    enum class Kind { Key, Mouse };

    Clock::Duration time;  ///< since the recorder was created
    Kind kind;
    std::uint8_t virtualKey = 0;
    std::uint8_t scanCode = 0;
    std::uint32_t flags = 0;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t data = 0;
};

/// An input injector that sends nothing and records every event with the time of a clock
/// (usually a VirtualClock), for tests and for dry runs.
///
/// Each event reads as one trace line: the time in ms since the recorder was created, then
///   key VK SCAN down|up[ ext]     (codes as 0x%02x, " ext" when the extended flag is set)
///   mouse FLAGS DATA              (flags as 0x%04x, data in decimal)
/// for example "0 key 0x11 0x1d down", "30 key 0x43 0x2e down", "60 mouse 0x0800 -120".
/// Like a real backend it keeps what it holds down; releaseAll() records the releases.
class FakeInputRecorder : public InputInjector {
public:
    explicit FakeInputRecorder(Clock& clock);

    void keybd_event(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags,
                     std::uintptr_t extraInfo) override;
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t data,
                     std::uintptr_t extraInfo) override;
    /// Records a key-up for every key still down (in the order they went down), then a
    /// button-up for every mouse button still down.
    void releaseAll() override;

    const std::vector<RecordedEvent>& events() const { return events_; }
    std::vector<std::string> traceLines() const;
    static std::string formatEvent(const RecordedEvent& event);
    /// Whether any key or mouse button is down through this injector.
    bool holdsAnything() const { return !heldKeys_.empty() || !heldButtons_.empty(); }
    void clear() { events_.clear(); }

private:
    struct HeldKey {
        std::uint8_t virtualKey;
        std::uint8_t scanCode;
        bool extended;
    };
    struct HeldButton {
        std::uint32_t upFlags;
        std::int32_t data;
    };

    Clock& clock_;
    Clock::Duration start_;
    std::vector<RecordedEvent> events_;
    std::vector<HeldKey> heldKeys_;
    std::vector<HeldButton> heldButtons_;
};

}  // namespace kelvora
