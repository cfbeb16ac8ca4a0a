/*
 * Imitates the Windows keyboard translation calls for a fixed US layout, working from small
 * tables. Turning a key into a character depends on the state the caller passes in, not on the
 * stored one, so a change made with setDown or setToggled shows only in a state fetched afterwards
 * with GetKeyboardState. The lookup from character to key reads the same symbol and digit tables,
 * so both directions follow one layout. ToAscii also uses up a pending accent, which waits for the
 * next key that types a character.
 */
#include "platform/fake/FakeKeyboardLayout.h"

#include <array>
#include <string_view>

namespace kelvora {

namespace {

constexpr std::uint8_t kDown = 0x80;
constexpr std::uint8_t kToggled = 0x01;

// Keys outside the letters and digits that type a character: virtual key, character, and the
// character with Shift.
struct SymbolKey {
    std::uint8_t virtualKey;
    char plain;
    char shifted;
};
constexpr std::array<SymbolKey, 15> kSymbolKeys{{
    {0x20, ' ', ' '},
    {0xBA, ';', ':'},
    {0xBB, '=', '+'},
    {0xBC, ',', '<'},
    {0xBD, '-', '_'},
    {0xBE, '.', '>'},
    {0xBF, '/', '?'},
    {0xC0, '`', '~'},
    {0xDB, '[', '{'},
    {0xDC, '\\', '|'},
    {0xDD, ']', '}'},
    {0xDE, '\'', '"'},
    {0x0D, '\r', '\r'},
    {0x08, '\b', '\b'},
    {0x09, '\t', '\t'},
}};
constexpr std::uint8_t kEscape = 0x1B;
// Indexed by the digit on the key: position 0 is what Shift+0 types, position 1 what Shift+1
// types.
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";

// PC set-1 scan codes by virtual key (0 where the fake keyboard has no such key).
constexpr std::array<std::uint8_t, 256> makeScanCodes() {
    std::array<std::uint8_t, 256> scan{};
    constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    constexpr std::uint8_t kRowStart[] = {0x10, 0x1E, 0x2C};
    for (int row = 0; row < 3; ++row) {
        // Letter key codes equal the capital's ASCII code, and scan codes run on along a row: W is
        // second in its row, so it gets 0x10 + 1 = 0x11.
        for (std::size_t i = 0; i < kRows[row].size(); ++i) {
            scan[static_cast<std::uint8_t>(kRows[row][i])] =
                static_cast<std::uint8_t>(kRowStart[row] + i);
        }
    }
    // Digit 1 gets 0x02 and 9 gets 0x0A; 0 comes after 9 on the keyboard, hence its own line
    // below.
    for (int digit = 1; digit <= 9; ++digit) {
        scan['0' + digit] = static_cast<std::uint8_t>(0x01 + digit);
    }
    scan['0'] = 0x0B;
    for (int f = 0; f < 10; ++f) {
        scan[0x70 + f] = static_cast<std::uint8_t>(0x3B + f);  // F1 .. F10
    }
    constexpr std::pair<std::uint8_t, std::uint8_t> kOthers[] = {
        {0x1B, 0x01},
        {0xBD, 0x0C},
        {0xBB, 0x0D},
        {0x08, 0x0E},
        {0x09, 0x0F},
        {0xDB, 0x1A},
        {0xDD, 0x1B},
        {0x0D, 0x1C},
        {0x11, 0x1D},
        {0xBA, 0x27},
        {0xDE, 0x28},
        {0xC0, 0x29},
        {0x10, 0x2A},
        {0xDC, 0x2B},
        {0xBC, 0x33},
        {0xBE, 0x34},
        {0xBF, 0x35},
        {0x6A, 0x37},
        {0x12, 0x38},
        {0x20, 0x39},
        {0x14, 0x3A},
        {0x90, 0x45},
        {0x91, 0x46},
        {0x67, 0x47},
        {0x68, 0x48},
        {0x69, 0x49},
        {0x6D, 0x4A},
        {0x64, 0x4B},
        {0x65, 0x4C},
        {0x66, 0x4D},
        {0x6B, 0x4E},
        {0x61, 0x4F},
        {0x62, 0x50},
        {0x63, 0x51},
        {0x60, 0x52},
        {0x6E, 0x53},
        {0x7A, 0x57},
        {0x7B, 0x58},
        // Extended keys share the scan code of their keypad twin; the extended flag tells
        // them apart.
        {0x24, 0x47},
        {0x26, 0x48},
        {0x21, 0x49},
        {0x25, 0x4B},
        {0x27, 0x4D},
        {0x23, 0x4F},
        {0x28, 0x50},
        {0x22, 0x51},
        {0x2D, 0x52},
        {0x2E, 0x53},
        {0x6F, 0x35},
        {0x2C, 0x54},
        {0x13, 0x45},
        // Left and right modifiers.
        {0xA0, 0x2A},
        {0xA1, 0x36},
        {0xA2, 0x1D},
        {0xA3, 0x1D},
        {0xA4, 0x38},
        {0xA5, 0x38},
    };
    for (const auto& [vk, code] : kOthers) {
        scan[vk] = code;
    }
    return scan;
}
constexpr std::array<std::uint8_t, 256> kScanCodes = makeScanCodes();

bool isDown(const KeyboardState& state, std::uint8_t vk) {
    return (state[vk] & kDown) != 0;
}

// The character a key types under `state`, 0 when none.
std::uint8_t characterOf(std::uint32_t virtualKey, const KeyboardState& state) {
    if (virtualKey > 0xFF) {
        return 0;
    }
    // Only the generic modifier codes are looked at, so a state with just a left or right variant
    // down counts as unmodified.
    const bool shift = isDown(state, VK_SHIFT);
    const bool ctrl = isDown(state, VK_CONTROL);
    const bool alt = isDown(state, VK_MENU);
    const bool caps = (state[VK_CAPITAL] & kToggled) != 0;
    const bool numLock = (state[VK_NUMLOCK] & kToggled) != 0;
    if (ctrl && alt) {
        return 0;  // no AltGr characters on a US layout
    }
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        if (ctrl) {
            // Ctrl+A types 1 and Ctrl+Z types 26, whatever Shift and Caps Lock say.
            return static_cast<std::uint8_t>(virtualKey - 'A' + 1);
        }
        // Shift and Caps Lock cancel each other: upper case needs exactly one of them. Caps Lock
        // affects nothing but letters.
        const bool upper = shift != caps;
        return static_cast<std::uint8_t>(upper ? virtualKey : virtualKey + ('a' - 'A'));
    }
    if (ctrl) {
        return virtualKey == 0xDB ? kEscape : 0;  // Ctrl+[ is ESC; the others type nothing here
    }
    if (virtualKey >= '0' && virtualKey <= '9') {
        return static_cast<std::uint8_t>(shift ? kShiftedDigits[virtualKey - '0'] : virtualKey);
    }
    if (virtualKey >= 0x60 && virtualKey <= 0x69) {
        // 0x67 types '7' with Num Lock on and nothing with it off.
        return numLock ? static_cast<std::uint8_t>('0' + (virtualKey - 0x60)) : 0;
    }
    switch (virtualKey) {
        case 0x6A:
            return '*';
        case 0x6B:
            return '+';
        case 0x6D:
            return '-';
        case 0x6E:
            return numLock ? '.' : 0;
        case 0x6F:
            return '/';
        case kEscape:
            return kEscape;
        default:
            break;
    }
    for (const SymbolKey& key : kSymbolKeys) {
        if (key.virtualKey == virtualKey) {
            return static_cast<std::uint8_t>(shift ? key.shifted : key.plain);
        }
    }
    return 0;
}

}  // namespace

void FakeKeyboardLayout::GetKeyboardState(KeyboardState& state) {
    state = state_;
}

int FakeKeyboardLayout::ToAscii(std::uint32_t virtualKey, std::uint32_t /*scanCode*/,
                                const KeyboardState& state, std::uint16_t* chars,
                                std::uint32_t /*flags*/) {
    const std::uint8_t character = characterOf(virtualKey, state);
    // A key that types nothing leaves `chars` untouched and the accent pending.
    if (character == 0) {
        return 0;
    }
    // The accent goes in the low byte and the character in the high byte, and the result 2 counts
    // both: accent 0x60 followed by 'a' (0x61) gives 0x6160.
    if (pendingAccent_ != 0) {
        *chars = static_cast<std::uint16_t>(pendingAccent_ | (character << 8));
        pendingAccent_ = 0;
        return 2;
    }
    *chars = character;
    return 1;
}

// Returns the key code in the low byte with the needed modifiers above it, or -1 when no key types
// the character. Where several keys could, the order of the checks decides.
std::int16_t FakeKeyboardLayout::VkKeyScanA(std::uint8_t character) {
    constexpr std::int16_t kShift = 0x100;
    constexpr std::int16_t kCtrl = 0x200;
    if (character >= 'a' && character <= 'z') {
        return static_cast<std::int16_t>(character - ('a' - 'A'));
    }
    if (character >= 'A' && character <= 'Z') {
        return static_cast<std::int16_t>(kShift | character);
    }
    if (character >= '0' && character <= '9') {
        return character;
    }
    // The position found is the digit: '%' is at 5, giving 0x100 | 0x35 = 0x135.
    if (const auto at = kShiftedDigits.find(static_cast<char>(character));
        at != std::string_view::npos) {
        return static_cast<std::int16_t>(kShift | ('0' + at));
    }
    if (character == kEscape) {
        return kEscape;
    }
    for (const SymbolKey& key : kSymbolKeys) {
        if (static_cast<std::uint8_t>(key.plain) == character) {
            return key.virtualKey;
        }
        if (static_cast<std::uint8_t>(key.shifted) == character) {
            return static_cast<std::int16_t>(kShift | key.virtualKey);
        }
    }
    // Undoes the Ctrl+letter rule of characterOf: 3 gives 0x200 | 0x43 = 0x243.
    if (character >= 1 && character <= 26) {
        return static_cast<std::int16_t>(kCtrl | ('A' + character - 1));
    }
    return -1;
}

std::uint32_t FakeKeyboardLayout::MapVirtualKeyA(std::uint32_t code, std::uint32_t mapType) {
    if (mapType == 0) {
        return code <= 0xFF ? kScanCodes[code] : 0;
    }
    if (mapType == 1) {
        for (std::uint32_t vk = 1; vk <= 0xFF; ++vk) {
            // Several keys can share a scan code, and the lowest key code wins: 0x1D gives 0x11,
            // not 0xA2. Zero marks an absent key, so code 0 matches nothing.
            if (kScanCodes[vk] != 0 && kScanCodes[vk] == code) {
                return vk;
            }
        }
    }
    return 0;
}

void FakeKeyboardLayout::setDown(std::uint8_t virtualKey, bool down) {
    // Changes the down bit alone, so a lock key keeps its toggled state.
    state_[virtualKey] = static_cast<std::uint8_t>(down ? (state_[virtualKey] | kDown)
                                                        : (state_[virtualKey] & ~kDown));
}

void FakeKeyboardLayout::setToggled(std::uint8_t virtualKey, bool on) {
    state_[virtualKey] = static_cast<std::uint8_t>(on ? (state_[virtualKey] | kToggled)
                                                      : (state_[virtualKey] & ~kToggled));
}

}  // namespace kelvora
