/*
 * Checks a name in one pass over its UTF-8 text, gathering every finding rather than stopping at
 * the first. Each step takes one character, decodes it to its code point and tests that value for
 * line breaks, control characters and a Windows-1252 form. The length is judged after the loop, so
 * its line comes last.
 */
#include "model/ListText.h"

#include <cstdint>
#include <cstdio>
#include <set>

#include "model/Codepage.h"

namespace kelvora {

namespace {

// Expects one whole character of 1 to 4 bytes, already checked; the bytes C3 A9 give (0x03 << 6) |
// 0x29 = 0xE9.
std::uint32_t codePoint(std::string_view character) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character[i]); };
    switch (character.size()) {
        case 1:
            return byte(0);
        case 2:
            return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
        case 3:
            return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
        default:
            return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) |
                   ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
    }
}

std::string unicodeName(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(value));
    return buffer;
}

bool isControl(std::uint32_t value) {
    return value < 0x20 || value == 0x7F || (value >= 0x80 && value < 0xA0);
}

}  // namespace

std::string listTextProblems(std::string_view utf8) {
    std::string problems;
    const auto problem = [&](const std::string& line) {
        problems += "- ";
        problems += line;
        problems += "\r\n";
    };

    // Values already looked at, good or bad, so a repeated character is neither tested nor
    // reported again.
    std::set<std::uint32_t> named;
    bool invalidNamed = false;
    bool lineBreakNamed = false;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < utf8.size(); ++characters) {
        const std::size_t length = utf8CharLength(utf8.substr(at));
        if (length == 0) {
            if (!invalidNamed) {
                problem("The text is not valid UTF-8");
                invalidNamed = true;
            }
            // Stepping one byte keeps the loop moving; each invalid byte thus counts as one
            // character towards the limit.
            ++at;
            continue;
        }
        const std::string_view character = utf8.substr(at, length);
        at += length;
        const std::uint32_t value = codePoint(character);
        // Tested before isControl, which would also match CR and LF. A CR LF pair gives one
        // message but counts as two characters.
        if (value == '\r' || value == '\n') {
            if (!lineBreakNamed) {
                problem("The text holds a line break; a name must stay on one line");
                lineBreakNamed = true;
            }
            continue;
        }
        if (!named.insert(value).second) {
            continue;
        }
        if (isControl(value)) {
            problem("The control character " + unicodeName(value) +
                    " cannot be stored in a command list");
        } else if (value != '?' && utf8CharToWindows1252(character) == '?') {
            // A typed "?" never gets here, because the converter's "?" result also marks a
            // character it cannot map.
            problem("The character \"" + std::string(character) + "\" (" + unicodeName(value) +
                    ") cannot be stored in a command list, which holds Western European "
                    "characters only (Windows-1252)");
        }
    }
    // Exactly 255 characters still pass.
    if (characters > kMaxListTextLength) {
        problem("The text is " + std::to_string(characters) + " characters long; at most " +
                std::to_string(kMaxListTextLength) + " are allowed");
    }
    return problems;
}

}  // namespace kelvora
