#include "input/KeyNames.h"

#include <array>
#include <optional>

#include "model/Codepage.h"

namespace kelvora {

namespace {

// In search order. Keys marked true are sent with the extended-key flag (on a PC keyboard their
// scan codes come with the 0xE0 prefix).
constexpr std::array<SpecialKeyName, 47> kSpecialKeys{{
    {"{F1}", 0x70, false},          {"{F2}", 0x71, false},          {"{F3}", 0x72, false},
    {"{F4}", 0x73, false},          {"{F5}", 0x74, false},          {"{F6}", 0x75, false},
    {"{F7}", 0x76, false},          {"{F8}", 0x77, false},          {"{F9}", 0x78, false},
    {"{F10}", 0x79, false},         {"{F11}", 0x7A, false},         {"{F12}", 0x7B, false},
    {"{ENTER}", 0x0D, false},       {"{BACKSPACE}", 0x08, false},   {"{ESC}", 0x1B, false},
    {"{PRNT SCRN}", 0x2C, true},    {"{SCROLL LOCK}", 0x91, false}, {"{PAUSE}", 0x13, true},
    {"{TAB}", 0x09, false},         {"{CAPS LOCK}", 0x14, false},   {"{SPACE}", 0x20, false},
    {"{INSERT}", 0x2D, true},       {"{HOME}", 0x24, true},         {"{PGUP}", 0x21, true},
    {"{PGDN}", 0x22, true},         {"{DEL}", 0x2E, true},          {"{END}", 0x23, true},
    {"{ARROWUP}", 0x26, true},      {"{ARROWDOWN}", 0x28, true},    {"{ARROWLEFT}", 0x25, true},
    {"{ARROWRIGHT}", 0x27, true},   {"{NUM LOCK}", 0x90, true},     {"{KP_0}", 0x60, false},
    {"{KP_1}", 0x61, false},        {"{KP_2}", 0x62, false},        {"{KP_3}", 0x63, false},
    {"{KP_4}", 0x64, false},        {"{KP_5}", 0x65, false},        {"{KP_6}", 0x66, false},
    {"{KP_7}", 0x67, false},        {"{KP_8}", 0x68, false},        {"{KP_9}", 0x69, false},
    {"{KP_MULTIPLY}", 0x6A, false}, {"{KP_DIVIDE}", 0x6F, true},    {"{KP_SUBTRACT}", 0x6D, false},
    {"{KP_ADD}", 0x6B, false},      {"{KP_DECIMAL}", 0x6E, false},
}};

constexpr std::array<std::string_view, 8> kPrefixes{
    "",       "Shift + ",       "Ctrl + ",       "Shift + Ctrl + ",
    "Alt + ", "Shift + Alt + ", "Ctrl + Alt + ", "Shift + Ctrl + Alt + ",
};

// Key boxes see Print Screen as 0x2A (the code of the key press as the toolkit reports it),
// while 0x2C is what the player sends for "{PRNT SCRN}". Tab has no entry: it is named by the
// character it types.
constexpr std::uint8_t kPrintScreenAsSeen = 0x2A;
constexpr std::uint8_t kTab = 0x09;

std::optional<std::string_view> comboNameOf(std::int16_t keyCode) {
    for (const SpecialKeyName& key : kSpecialKeys) {
        std::int16_t code = key.virtualKey;
        if (code == kTab) {
            continue;
        }
        if (key.name == "{PRNT SCRN}") {
            code = kPrintScreenAsSeen;
        }
        if (code == keyCode) {
            return key.name;
        }
    }
    return std::nullopt;
}

}  // namespace

std::span<const SpecialKeyName> specialKeyNames() {
    return kSpecialKeys;
}

std::string_view getInputKind(std::string_view keyString) {
    if (keyString.starts_with("MOUSE")) {
        return kInputKindMouse;
    }
    if (keyString.starts_with("JOY")) {
        return kInputKindJoy;
    }
    return kInputKindKey;
}

std::string_view modifierPrefix(int mask) {
    if (mask < 1 || mask > 7) {
        return kPrefixes[0];
    }
    return kPrefixes[static_cast<std::size_t>(mask)];
}

std::int32_t Keycode2Virtualkey(KeyboardLayout& layout, std::string_view keyName, bool& extended) {
    if (keyName.empty()) {
        return 0;
    }
    extended = false;
    for (const SpecialKeyName& key : kSpecialKeys) {
        if (key.name == keyName) {
            extended = key.extended;
            return key.virtualKey;
        }
    }
    // Names are held as UTF-8; the layout is asked about the 8-bit code page's character (a
    // character outside the code page reads as "?", as the system's own conversion gives).
    return layout.VkKeyScanA(static_cast<std::uint8_t>(utf8CharToWindows1252(keyName)));
}

std::int16_t keyCodeToChar(KeyboardLayout& layout, std::int16_t keyCode) {
    KeyboardState state{};
    layout.GetKeyboardState(state);
    // Both the generic modifier keys and their left and right keys (0xA0 to 0xA5): a layout
    // that reports the sides would otherwise still see Shift held while the user presses
    // Shift + R, and name the key "R".
    for (const std::uint8_t modifier : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
        state[modifier] = 0;
    }
    for (std::uint8_t side = 0xA0; side <= 0xA5; ++side) {
        state[side] = 0;
    }
    std::uint16_t chars = 0;
    const int count = layout.ToAscii(static_cast<std::uint16_t>(keyCode), 0, state, &chars, 0);
    if (count == 2) {
        // A dead key was pending and did not combine: the buffer holds the accent and then the
        // key's own character. The key is named by its own character.
        return static_cast<std::int16_t>(chars >> 8);
    }
    return static_cast<std::int16_t>(chars);
}

std::string getComboName(KeyboardLayout& layout, std::int16_t keyCode, std::int16_t shiftMask) {
    std::string result(modifierPrefix(shiftMask));
    const std::int16_t character = keyCodeToChar(layout, keyCode);
    if (keyCode == VK_SHIFT || keyCode == VK_CONTROL || keyCode == VK_MENU) {
        return result;
    }
    if (const auto name = comboNameOf(keyCode)) {
        result += *name;
        return result;
    }
    // A key that types nothing is named by a character of code 0.
    result += windows1252ByteToUtf8(static_cast<unsigned char>(character & 0xFF));
    return result;
}

std::vector<std::string> specialKeyRows() {
    return {"-- special keys --", "{TAB}",
            "Shift + {TAB}",      "{F10}",
            "{PRNT SCRN}",        "Alt + {F4}",
            "Ctrl + {F4}",        "Alt + {SPACE}",
            "Ctrl + Alt + {DEL}", "Ctrl + Alt + {KP_DECIMAL}"};
}

std::vector<std::string> mouseJoyRows(bool addWheel, bool addX678) {
    std::vector<std::string> rows{"-- buttons --", "MOUSE LEFT", "MOUSE MIDDLE", "MOUSE RIGHT"};
    if (addWheel) {
        rows.insert(rows.end(), {"MOUSE WHEELUP", "MOUSE WHEELDN"});
    }
    rows.insert(rows.end(), {"MOUSE4", "MOUSE5"});
    if (addX678) {
        rows.insert(rows.end(), {"MOUSE6", "MOUSE7", "MOUSE8"});
    }
    return rows;
}

}  // namespace kelvora
