#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

namespace kelvora {

/// The Unicode character a keysym types; 0 when it types none. A dead key (an accent that
/// waits for the next key) gives its accent as a spacing character, the way a Windows layout
/// names its dead keys: the circumflex key of a German keyboard gives '^'.
char32_t keysymToUnicode(unsigned long keysym);

/// Characters of the 8-bit code page (Windows-1252) and the Unicode characters they stand for.
class Windows1252Table {
public:
    Windows1252Table();

    /// The Unicode character of a code page byte; 0 for the five bytes the code page leaves
    /// undefined.
    char32_t toUnicode(std::uint8_t byte) const { return toUnicode_[byte]; }
    /// The code page byte of a Unicode character; 0 when the code page has none (and for U+0000).
    std::uint8_t fromUnicode(char32_t character) const;

private:
    std::array<char32_t, 256> toUnicode_{};
    std::unordered_map<char32_t, std::uint8_t> fromUnicode_;
};

}  // namespace kelvora
