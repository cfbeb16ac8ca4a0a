/*
 * Turns captured key and mouse events into keystroke records in two stages. add() follows the
 * modifier state and stores a pending entry at each press that has a name, then fills in the time
 * when the matching release arrives. finish() reads those entries without changing them, so it can
 * be called again as more input comes in. Holds and delays are worked out only there, because a
 * delay depends on the next completed press.
 */
#include "input/KeystrokeRecording.h"

#include <algorithm>

#include "input/KeyNames.h"

namespace kelvora {

namespace {

constexpr std::uint8_t kEscape = 0x1B;
// The left and right modifier keys, as a layout may name them.
constexpr std::uint8_t kLeftShift = 0xA0;
constexpr std::uint8_t kRightShift = 0xA1;
constexpr std::uint8_t kLeftControl = 0xA2;
constexpr std::uint8_t kRightControl = 0xA3;
constexpr std::uint8_t kLeftMenu = 0xA4;
constexpr std::uint8_t kRightMenu = 0xA5;

std::int64_t rounded(std::int64_t ms) {
    const std::int64_t clamped = std::clamp<std::int64_t>(ms, 0, KeystrokeRecording::kMaxMs);
    // Adding half a step rounds to the nearest multiple, halves up: 14 gives 10, 15 gives 20. The
    // second limit is needed because 32767 would round up to 32770.
    const std::int64_t step = KeystrokeRecording::kRoundingMs;
    return std::min<std::int64_t>((clamped + step / 2) / step * step, KeystrokeRecording::kMaxMs);
}

}  // namespace

std::string mouseButtonName(std::uint32_t button) {
    switch (button) {
        case 1:
            return "MOUSE LEFT";
        case 2:
            return "MOUSE MIDDLE";
        case 3:
            return "MOUSE RIGHT";
        case 4:
            return "MOUSE WHEELUP";
        case 5:
            return "MOUSE WHEELDN";
        case 8:
            return "MOUSE4";
        case 9:
            return "MOUSE5";
        // Other buttons, such as 6 and 7, get an empty name, which makes add() drop both their
        // press and their release.
        default:
            return {};
    }
}

bool KeystrokeRecording::add(const CapturedInput& input) {
    if (ended_) {
        return true;
    }
    std::string name;
    if (input.kind == CapturedInput::Kind::Key) {
        const std::uint8_t key = layout_.VirtualKeyOfNativeKey(input.code);
        bool* modifier = nullptr;
        if (key == VK_SHIFT || key == kLeftShift || key == kRightShift) {
            modifier = &shift_;
        } else if (key == VK_CONTROL || key == kLeftControl || key == kRightControl) {
            modifier = &ctrl_;
        } else if (key == VK_MENU || key == kLeftMenu || key == kRightMenu) {
            modifier = &alt_;
        }
        // Modifiers leave here, before anything is stored, so they only affect the flags of later
        // presses.
        if (modifier != nullptr) {
            *modifier = input.down;
            return false;
        }
        if (key == kEscape && input.down) {
            ended_ = true;
            return true;
        }
        if (key == 0) {
            return false;
        }
        name = getComboName(layout_, key, 0);
    } else {
        name = mouseButtonName(input.code);
        if (name.empty()) {
            return false;
        }
    }

    // The flags are copied at the press, so letting go of Shift before the key does not change the
    // record.
    if (input.down) {
        Pending pending{KeyRecord{}, input.kind, input.code, input.timeMs, std::nullopt};
        pending.record.keyString = name;
        // As a typed key-combination string gives them: set, or not given at all.
        if (shift_) {
            pending.record.keyShift = 1;
        }
        if (ctrl_) {
            pending.record.keyCtrl = 1;
        }
        if (alt_) {
            pending.record.keyAlt = 1;
        }
        pressed_.push_back(std::move(pending));
        return false;
    }
    // The release ends the latest press of the same key that is still down.
    for (auto it = pressed_.rbegin(); it != pressed_.rend(); ++it) {
        if (it->kind == input.kind && it->code == input.code && !it->releaseMs) {
            it->releaseMs = input.timeMs;
            break;
        }
    }
    return false;
}

KeyList KeystrokeRecording::finish() const {
    // Presses without a release are filtered out first, so a delay runs to the next completed
    // press and skips them.
    std::vector<const Pending*> complete;
    for (const Pending& pending : pressed_) {
        if (pending.releaseMs) {
            complete.push_back(&pending);
        }
    }
    KeyList records;
    for (std::size_t i = 0; i < complete.size(); ++i) {
        KeyRecord record = complete[i]->record;
        record.keyHold = rounded(*complete[i]->releaseMs - complete[i]->pressMs);
        // Overlapping keys give a negative wait, which becomes 0: with A down from 0 to 80 and B
        // pressed at 50, A gets hold 80 and delay 0. If B is pressed at 200 instead, the delay is
        // 120.
        record.keyDelay = i + 1 < complete.size()
                              ? rounded(complete[i + 1]->pressMs - *complete[i]->releaseMs)
                              : 0;
        record.keyRepeat = 0;
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace kelvora
