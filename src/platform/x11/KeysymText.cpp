/*
 * Turns X keysyms into Unicode characters and converts between Unicode and the Windows-1252 code
 * page in both directions. A keysym goes to xkbcommon first and then to a small table of dead
 * keys. The code page object fills both of its maps once, in its constructor, and lookups
 * afterwards only read them. In both halves 0 means "no character".
 */
#include "platform/x11/KeysymText.h"

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <iconv.h>

namespace kelvora {

namespace {

struct DeadKey {
    unsigned long keysym;
    char32_t accent;
};

// Dead keys have no character of their own in the keysym tables.
constexpr DeadKey kDeadKeys[] = {
    {XK_dead_grave, U'`'},          {XK_dead_acute, U'\u00B4'},
    {XK_dead_circumflex, U'^'},     {XK_dead_tilde, U'~'},
    {XK_dead_macron, U'\u00AF'},    {XK_dead_breve, U'\u02D8'},
    {XK_dead_abovedot, U'\u02D9'},  {XK_dead_diaeresis, U'\u00A8'},
    {XK_dead_abovering, U'\u02DA'}, {XK_dead_doubleacute, U'\u02DD'},
    {XK_dead_caron, U'\u02C7'},     {XK_dead_cedilla, U'\u00B8'},
    {XK_dead_ogonek, U'\u02DB'},
};

}  // namespace

char32_t keysymToUnicode(unsigned long keysym) {
    const char32_t character = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
    if (character != 0) {
        return character;
    }
    // Reached only when xkbcommon answered 0, so an ordinary key never scans the table.
    for (const DeadKey& dead : kDeadKeys) {
        if (dead.keysym == keysym) {
            return dead.accent;
        }
    }
    return 0;
}

Windows1252Table::Windows1252Table() {
    // The C library's converter has the code page's table; ask it once for every byte.
    iconv_t converter = iconv_open("UTF-32LE", "WINDOWS-1252");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter only ASCII is known, each byte standing for itself. Bytes from 0x80
        // up keep the 0 they were initialised with.
        for (int byte = 1; byte < 0x80; ++byte) {
            toUnicode_[byte] = static_cast<char32_t>(byte);
            fromUnicode_.emplace(static_cast<char32_t>(byte), static_cast<std::uint8_t>(byte));
        }
        return;
    }
    for (int byte = 1; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        unsigned char out[4] = {};
        char* inPointer = &in;
        char* outPointer = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        // Null buffers put the converter back in its initial state, so a byte that failed cannot
        // affect the next one.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) ==
                static_cast<std::size_t>(-1) ||
            outLeft != 0) {
            continue;  // one of the five bytes the code page leaves undefined
        }
        // Built from the little-endian bytes one by one, so the host's byte order does not matter:
        // 0x80 converts to AC 20 00 00, giving U+20AC, the euro sign.
        const char32_t character = char32_t{out[0]} | char32_t{out[1]} << 8 |
                                   char32_t{out[2]} << 16 | char32_t{out[3]} << 24;
        toUnicode_[byte] = character;
        fromUnicode_.emplace(character, static_cast<std::uint8_t>(byte));
    }
    iconv_close(converter);
}

std::uint8_t Windows1252Table::fromUnicode(char32_t character) const {
    const auto found = fromUnicode_.find(character);
    return found == fromUnicode_.end() ? 0 : found->second;
}

}  // namespace kelvora
