#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

/// One keystroke of a command, or the activation input of a list.
///
/// Every field but keyString may be empty (never given a value). An empty number counts as 0;
/// a flag counts as set only when its value is 1, whatever else it holds. Records read from a
/// file keep the values the file gave, so these rules are applied when a value is used, by the
/// accessors below.
struct KeyRecord {
    std::string keyString;                 ///< bare key name, mouse name or joystick string (UTF-8)
    std::optional<std::int64_t> keyHold;   ///< ms the key stays down
    std::optional<std::int64_t> keyDelay;  ///< ms to wait after the keystroke
    std::optional<std::int64_t> keyRepeat;  ///< how many times the keystroke is played
    std::optional<std::int64_t> keyShift;
    std::optional<std::int64_t> keyCtrl;
    std::optional<std::int64_t> keyAlt;

    std::int64_t holdMs() const { return keyHold.value_or(0); }
    std::int64_t delayMs() const { return keyDelay.value_or(0); }
    std::int64_t repeatCount() const { return keyRepeat.value_or(0); }
    bool shiftSet() const { return keyShift == 1; }
    bool ctrlSet() const { return keyCtrl == 1; }
    bool altSet() const { return keyAlt == 1; }

    bool operator==(const KeyRecord&) const = default;
};

/// The ordered keystrokes of one command; positions count from 0.
using KeyList = std::vector<KeyRecord>;

/// A spoken command and its group (0 = no group, else a 1-based group number).
struct CommandRecord {
    std::string commandString;
    std::int32_t groupNumber = 0;

    bool operator==(const CommandRecord&) const = default;
};

/// Turns a key-combination string ("Shift + Ctrl + A", "MOUSE LEFT", "JOY0 BTN 1+2") into a new
/// record: mouse and joystick strings are kept whole; otherwise the string is split at every
/// "+", Shift / Ctrl / Alt parts (any case, spaces trimmed) set their flag to 1 and the last
/// other part, trimmed with its case kept, is the key name. Hold, delay and repeat stay empty.
KeyRecord parseKeyString(const std::string& keyString);

}  // namespace kelvora
