#include "activation/cls_joystick.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace kelvora {

namespace {

// Joystick strings travel in command list files, so their numbers are written and read with a
// point as the decimal separator whatever the user's locale: a list made on one machine reads
// the same on another. Nothing here goes through the C or C++ locale.

// Numbers are read leniently, the way a command list written by hand may hold them: an
// optional sign, digits, and (for hat angles) a point and more digits. Reading stops at the
// first other character, and text with no number in front reads as 0. Beyond kSaturated a
// number is out of range for every field it can fill (ids, button numbers, hundredths of a
// degree), so it stops growing there instead of overflowing.
constexpr std::int64_t kSaturated = 1'000'000'000'000LL;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

struct LeadingNumber {
    std::int64_t value = 0;  // saturated at kSaturated, sign applied
    std::size_t end = 0;     // where the digits of the whole part ended
};

LeadingNumber leadingInteger(std::string_view text) {
    LeadingNumber number;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), kSaturated);
    }
    number.value = negative ? -magnitude : magnitude;
    number.end = i;
    return number;
}

/// The leading number of `text` times 100, rounded half away from zero on its exact decimal
/// value (so "0.145" gives 15, where a binary floating-point product would give 14).
std::int64_t leadingHundredths(std::string_view text) {
    const LeadingNumber whole = leadingInteger(text);
    std::size_t i = whole.end;
    std::int64_t hundredths = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::int64_t scale = 10;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            const int digit = text[i] - '0';
            if (scale >= 1) {
                hundredths += digit * scale;
                scale /= 10;
            } else {
                // The third decimal decides the rounding; later ones cannot change it.
                hundredths += digit >= 5 ? 1 : 0;
                break;
            }
        }
    }
    const bool negative = !text.empty() && text[0] == '-';
    const std::int64_t magnitude = (negative ? -whole.value : whole.value) * 100 + hundredths;
    return negative ? -magnitude : magnitude;
}

/// Splits at every blank, keeping the empty parts between neighbouring blanks, so
/// "JOY0  BTN 1" has an empty second part and names neither a hat nor buttons.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, found - start));
        start = found + 1;
    }
}

std::string joyPrefix(int id) {
    return "JOY" + std::to_string(id);
}

/// The hat reading in degrees, in its shortest decimal form: 9000 -> "90", 2250 -> "22.5",
/// 65535 (centred) -> "655.35".
std::string hatDegrees(std::uint32_t hundredths) {
    std::string text = std::to_string(hundredths / 100);
    const std::uint32_t rest = hundredths % 100;
    if (rest != 0) {
        text += '.';
        text += static_cast<char>('0' + rest / 10);
        if (rest % 10 != 0) {
            text += static_cast<char>('0' + rest % 10);
        }
    }
    return text;
}

/// Button numbers of a mask in ascending order, joined by "+": bit k-1 is button k.
std::string buttonList(std::uint32_t buttons) {
    std::string text;
    for (int bit = 0; bit < 32; ++bit) {
        if ((buttons >> bit) & 1U) {
            if (!text.empty()) {
                text += '+';
            }
            text += std::to_string(bit + 1);
        }
    }
    return text;
}

}  // namespace

cls_joystick::cls_joystick(JoystickDriver& driver) : driver_(driver) {}

bool cls_joystick::readJoystick(std::int32_t joyID, JOYINFOEX& info) {
    if (joyID < 0) {
        return false;
    }
    info = JOYINFOEX{};
    return driver_.joyGetPosEx(static_cast<std::uint32_t>(joyID), info) == JOYERR_NOERROR;
}

std::int16_t cls_joystick::countInstalledJoys() {
    const std::uint32_t ids = driver_.joyGetNumDevs();
    std::int16_t count = 0;
    JOYINFOEX info;
    for (std::uint32_t id = 0; id < ids && count < std::numeric_limits<std::int16_t>::max(); ++id) {
        if (driver_.joyGetPosEx(id, info) == JOYERR_NOERROR) {
            ++count;
        }
    }
    return count;
}

std::optional<std::vector<std::int32_t>> cls_joystick::getJoysInitialPOVState(
    std::int16_t installedJoys) {
    if (installedJoys <= 0) {
        return std::nullopt;
    }
    std::vector<std::int32_t> povs(static_cast<std::size_t>(installedJoys));
    JOYINFOEX info;
    for (std::int16_t id = 0; id < installedJoys; ++id) {
        // A joystick that cannot be read now has its hat taken as centred: should it answer
        // later with the hat at rest, detection must not report a movement.
        povs[static_cast<std::size_t>(id)] =
            readJoystick(id, info) ? static_cast<std::int32_t>(info.dwPOV) : JOY_POVCENTERED;
    }
    return povs;
}

std::string cls_joystick::DoJoyDetection(
    std::int16_t installedJoys, const std::optional<std::vector<std::int32_t>>& initialPOVstate,
    std::int16_t& pressedBtns) {
    std::string result;
    JOYINFOEX info;
    for (std::int16_t id = 0; id < installedJoys; ++id) {
        // A joystick that cannot be read reports nothing; in particular it never repeats what
        // the joystick before it reported.
        if (!readJoystick(id, info)) {
            continue;
        }
        if (info.dwButtons > 0) {
            result = joyPrefix(id) + " BTN " + buttonList(info.dwButtons);
            pressedBtns =
                static_cast<std::int16_t>(std::min<std::uint32_t>(info.dwButtonNumber, 32));
        }
        // Without a baseline for this id the hat is taken to have started centred.
        std::int64_t initial = JOY_POVCENTERED;
        if (initialPOVstate && static_cast<std::size_t>(id) < initialPOVstate->size()) {
            initial = (*initialPOVstate)[static_cast<std::size_t>(id)];
        }
        if (static_cast<std::int64_t>(info.dwPOV) != initial) {
            result = joyPrefix(id) + " HAT " + hatDegrees(info.dwPOV);
        }
    }
    return result;
}

bool cls_joystick::joyIsButtonStatus(std::int16_t joyID, std::int32_t byteVal) {
    JOYINFOEX info;
    if (!readJoystick(joyID, info)) {
        return false;
    }
    const auto mask = static_cast<std::uint32_t>(byteVal);
    return (info.dwButtons & mask) == mask;
}

bool cls_joystick::joyIsPOVStatus(std::int16_t joyID, std::int32_t bytePOV) {
    JOYINFOEX info;
    return readJoystick(joyID, info) && static_cast<std::int64_t>(info.dwPOV) == bytePOV;
}

void cls_joystick::joyStringtoByte(const std::string& joyString, std::int16_t& joyID,
                                   std::int32_t& bytePOV, std::int32_t& byteVal) {
    const std::vector<std::string_view> parts = splitAt(joyString, ' ');
    const std::string_view idText = parts[0].size() > 3 ? parts[0].substr(3) : std::string_view{};
    const std::int64_t id = leadingInteger(idText).value;
    // An id too large for the field names no joystick: -1 is never held.
    joyID = id >= std::numeric_limits<std::int16_t>::min() &&
                    id <= std::numeric_limits<std::int16_t>::max()
                ? static_cast<std::int16_t>(id)
                : -1;
    bytePOV = -1;
    byteVal = -1;
    const std::string_view kind = parts.size() > 1 ? parts[1] : std::string_view{};
    const std::string_view value = parts.size() > 2 ? parts[2] : std::string_view{};
    if (kind == "HAT") {
        // An angle beyond what the field holds matches no reading; it stays -1.
        const std::int64_t hundredths = leadingHundredths(value);
        if (hundredths >= std::numeric_limits<std::int32_t>::min() &&
            hundredths <= std::numeric_limits<std::int32_t>::max()) {
            bytePOV = static_cast<std::int32_t>(hundredths);
        }
    } else if (kind == "BTN") {
        // Each piece adds its button's bit; the pieces are added, not OR-ed, so a repeated
        // number carries into the next bit, in 32-bit arithmetic that wraps. A piece that
        // names no button 1..32 (no number, 0, negative, too large) adds nothing.
        std::uint32_t mask = 0;
        for (const std::string_view piece : splitAt(value, '+')) {
            const std::int64_t button = leadingInteger(piece).value;
            if (button >= 1 && button <= 32) {
                mask += std::uint32_t{1} << (button - 1);
            }
        }
        byteVal = static_cast<std::int32_t>(mask);
    }
}

}  // namespace kelvora
