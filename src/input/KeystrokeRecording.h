#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/KeyRecord.h"
#include "platform/InputCapture.h"
#include "platform/KeyboardLayout.h"

namespace kelvora {

/// Turns what a user performs on the keyboard and mouse into keystroke records, as they
/// performed it: each key or button pressed becomes one record, in the order of the presses,
/// with Shift, Ctrl and Alt as its flags when they were held at the press, the time it was
/// held, and the wait from its release to the next press, both rounded to 10 ms and at most
/// 32767 ms. Shift, Ctrl and Alt pressed alone make no record. Escape ends the recording and
/// is not recorded; a key still down when the recording ends (the press on a Stop button) is
/// left out.
class KeystrokeRecording {
public:
    static constexpr std::int64_t kRoundingMs = 10;
    static constexpr std::int64_t kMaxMs = 32767;

    explicit KeystrokeRecording(KeyboardLayout& layout) : layout_(layout) {}

    /// Takes one press or release; true once Escape has ended the recording (later input is
    /// ignored).
    bool add(const CapturedInput& input);
    /// The records of every key and button pressed and released so far.
    KeyList finish() const;
    bool ended() const { return ended_; }

private:
    struct Pending {
        KeyRecord record;
        CapturedInput::Kind kind;
        std::uint32_t code;
        std::int64_t pressMs;
        std::optional<std::int64_t> releaseMs;
    };

    KeyboardLayout& layout_;
    std::vector<Pending> pressed_;
    bool shift_ = false;
    bool ctrl_ = false;
    bool alt_ = false;
    bool ended_ = false;
};

/// The name a keystroke record gives mouse button `button` (1 "MOUSE LEFT" ...); empty for a
/// button without one.
std::string mouseButtonName(std::uint32_t button);

}  // namespace kelvora
