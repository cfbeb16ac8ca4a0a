/*
 * Simulates time and records injected input, so that timed playback can run without real waiting.
 * The clock moves only inside a sleep, which runs the scheduled actions on the way and ends at the
 * deadline, the stop time or an interruption. The recorder stamps events with the clock's time
 * since its own construction and, beside the event list, tracks what is held down, which is what
 * releaseAll() works from.
 */
#include "platform/fake/FakeInputRecorder.h"

#include <algorithm>
#include <cstdio>

namespace kelvora {

bool VirtualClock::sleepUntil(Duration deadline) {
    return sleep(deadline, nullptr);
}

bool VirtualClock::sleepUntil(Duration deadline, const std::atomic<bool>& interrupted) {
    return sleep(deadline, &interrupted);
}

bool VirtualClock::sleep(Duration deadline, const std::atomic<bool>* interrupted) {
    ++sleepCount_;
    const auto isInterrupted = [interrupted] {
        return interrupted != nullptr && interrupted->load();
    };
    // The first action is looked up anew on each pass, since an action may schedule others or move
    // the stop time. An action due exactly at the stop time does not run; one due exactly at an
    // earlier deadline does.
    while (!isInterrupted() && !actions_.empty() && actions_.begin()->first <= deadline &&
           actions_.begin()->first < stopAt_) {
        const auto next = actions_.begin();
        // An action scheduled for a time already past runs now; the clock never goes back.
        now_ = std::max(now_, next->first);
        // Taken out of the map before the call, so the action can schedule others and is not run
        // twice.
        const std::function<void()> action = std::move(next->second);
        actions_.erase(next);
        action();
    }
    // The clock stays where the interrupting action ran: in a sleep from 0 to 100 with an action
    // at 40 that sets the flag, now() is 40 afterwards.
    if (isInterrupted()) {
        return false;
    }
    if (now_ >= stopAt_) {
        return false;
    }
    // A deadline equal to the stop time counts as stopped. With the stop at 50, a sleep to 100
    // leaves the clock at 50 and returns false.
    if (deadline >= stopAt_) {
        now_ = stopAt_;
        return false;
    }
    now_ = std::max(now_, deadline);
    return true;
}

FakeInputRecorder::FakeInputRecorder(Clock& clock) : clock_(clock), start_(clock.now()) {}

void FakeInputRecorder::keybd_event(std::uint8_t virtualKey, std::uint8_t scanCode,
                                    std::uint32_t flags, std::uintptr_t /*extraInfo*/) {
    events_.push_back({.time = clock_.now() - start_,
                       .kind = RecordedEvent::Kind::Key,
                       .virtualKey = virtualKey,
                       .scanCode = scanCode,
                       .flags = flags});
    // A repeated key-down is recorded as an event but adds no second entry here, so releaseAll()
    // sends one key-up for the key.
    const auto held = std::find_if(heldKeys_.begin(), heldKeys_.end(), [&](const HeldKey& key) {
        return key.virtualKey == virtualKey;
    });
    if ((flags & KEYEVENTF_KEYUP) != 0) {
        if (held != heldKeys_.end()) {
            heldKeys_.erase(held);
        }
    } else if (held == heldKeys_.end()) {
        heldKeys_.push_back({virtualKey, scanCode, (flags & KEYEVENTF_EXTENDEDKEY) != 0});
    }
}

void FakeInputRecorder::mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy,
                                    std::int32_t data, std::uintptr_t /*extraInfo*/) {
    events_.push_back({.time = clock_.now() - start_,
                       .kind = RecordedEvent::Kind::Mouse,
                       .flags = flags,
                       .dx = dx,
                       .dy = dy,
                       .data = data});
    struct Button {
        std::uint32_t down;
        std::uint32_t up;
    };
    constexpr Button kButtons[] = {{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
                                   {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
                                   {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
                                   {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP}};
    // One event can carry the flags of several buttons, so each pair is checked.
    for (const Button& button : kButtons) {
        // X buttons are told apart by their number in `data`; the others carry 0 there.
        const std::int32_t id = button.down == MOUSEEVENTF_XDOWN ? data : 0;
        const auto held = std::find_if(
            heldButtons_.begin(), heldButtons_.end(),
            [&](const HeldButton& b) { return b.upFlags == button.up && b.data == id; });
        if ((flags & button.down) != 0 && held == heldButtons_.end()) {
            heldButtons_.push_back({button.up, id});
        } else if ((flags & button.up) != 0 && held != heldButtons_.end()) {
            heldButtons_.erase(held);
        }
    }
}

void FakeInputRecorder::releaseAll() {
    // Works on a copy, because keybd_event erases from heldKeys_ during the loop.
    const std::vector<HeldKey> keys = heldKeys_;
    for (const HeldKey& key : keys) {
        keybd_event(key.virtualKey, key.scanCode,
                    KEYEVENTF_KEYUP | (key.extended ? KEYEVENTF_EXTENDEDKEY : 0), 0);
    }
    const std::vector<HeldButton> buttons = heldButtons_;
    for (const HeldButton& button : buttons) {
        mouse_event(button.upFlags, 0, 0, button.data, 0);
    }
}

std::vector<std::string> FakeInputRecorder::traceLines() const {
    std::vector<std::string> lines;
    lines.reserve(events_.size());
    for (const RecordedEvent& event : events_) {
        lines.push_back(formatEvent(event));
    }
    return lines;
}

std::string FakeInputRecorder::formatEvent(const RecordedEvent& event) {
    const long long micros = event.time.count();
    char time[32];
    // Whole milliseconds print without decimals: 30000 gives "30", 1500 gives "1.500".
    if (micros % 1000 == 0) {
        std::snprintf(time, sizeof time, "%lld", micros / 1000);
    } else {
        std::snprintf(time, sizeof time, "%.3f", static_cast<double>(micros) / 1000.0);
    }
    char line[96];
    if (event.kind == RecordedEvent::Kind::Key) {
        std::snprintf(line, sizeof line, "%s key 0x%02x 0x%02x %s%s", time, event.virtualKey,
                      event.scanCode, (event.flags & KEYEVENTF_KEYUP) != 0 ? "up" : "down",
                      (event.flags & KEYEVENTF_EXTENDEDKEY) != 0 ? " ext" : "");
    } else {
        std::snprintf(line, sizeof line, "%s mouse 0x%04x %d", time, event.flags, event.data);
    }
    return line;
}

}  // namespace kelvora
