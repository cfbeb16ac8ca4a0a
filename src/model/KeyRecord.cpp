#include "model/KeyRecord.h"

#include <string_view>

#include "model/Text.h"

namespace kelvora {

namespace {

/// Modifier names are matched in any case; only ASCII letters change case, so a key name in
/// another script can never turn into a modifier.
bool equalsUpperAscii(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != upper[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

KeyRecord parseKeyString(const std::string& keyString) {
    KeyRecord record;
    const std::string_view text(keyString);
    // Mouse and joystick strings are names of their own; joystick button sets contain "+"
    // ("JOY0 BTN 1+2"), so they must not be split. The test is case-sensitive.
    if (text.starts_with("MOUSE") || text.starts_with("JOY")) {
        record.keyString = keyString;
        return record;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = text.find('+', start);
        const std::string_view part = trimSpaces(
            text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
        if (equalsUpperAscii(part, "SHIFT")) {
            record.keyShift = 1;
        } else if (equalsUpperAscii(part, "CTRL")) {
            record.keyCtrl = 1;
        } else if (equalsUpperAscii(part, "ALT")) {
            record.keyAlt = 1;
        } else {
            // The last part that is not a modifier is the key; "Shift + +" therefore ends
            // with an empty key, the "+" having been taken as a separator.
            record.keyString = std::string(part);
        }
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }
    return record;
}

}  // namespace kelvora
