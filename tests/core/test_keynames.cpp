// Key names and key-combination strings against the fixed US test layout.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "input/KeyNames.h"
#include "platform/fake/FakeKeyboardLayout.h"

namespace kelvora {
namespace {

TEST(KeyNames, Keycode2VirtualkeyMapsNamesAndCharacters) {
    struct Row {
        std::string name;
        std::int32_t code;
        bool extended;
    };
    const Row rows[] = {
        {"{PGUP}", 0x21, true},
        {"{KP_ADD}", 0x6B, false},
        {"{KP_DIVIDE}", 0x6F, true},
        {"{PRNT SCRN}", 0x2C, true},  // sent as 0x2C although key boxes see 0x2A
        {"{TAB}", 0x09, false},
        {"{F12}", 0x7B, false},
        {"{NUM LOCK}", 0x90, true},
        // Names are exact: anything else is taken by its first character.
        {"{pgup}", 0x1DB, false},  // "{" is Shift with the [ key
        {"{F13}", 0x1DB, false},
        {"F1", 0x146, false},
        {"a", 0x41, false},
        {"A", 0x141, false},  // the layout's shift state rides in the high byte
        {"!", 0x131, false},
        {"1", 0x31, false},
        {" ", 0x20, false},
        {"\xC3\xA9", -1, false},  // U+00E9: in the code page, but no US key types it
    };
    FakeKeyboardLayout layout;
    for (const Row& row : rows) {
        // Start from true so that a name leaving the flag alone shows.
        bool extended = true;
        EXPECT_EQ(Keycode2Virtualkey(layout, row.name, extended), row.code) << row.name;
        EXPECT_EQ(extended, row.extended) << row.name;
    }
}

TEST(KeyNames, EmptyNameGivesZeroAndLeavesTheExtendedFlag) {
    FakeKeyboardLayout layout;
    for (const bool preset : {false, true}) {
        bool extended = preset;
        EXPECT_EQ(Keycode2Virtualkey(layout, "", extended), 0);
        EXPECT_EQ(extended, preset);
    }
}

TEST(KeyNames, SpecialNamesAreDistinctAndNameTheirOwnKeyPress) {
    FakeKeyboardLayout layout;
    std::set<std::string_view> names;
    std::set<int> codes;
    for (const SpecialKeyName& key : specialKeyNames()) {
        names.insert(key.name);
        codes.insert(key.virtualKey);
        // A key press names the key the player sends back, except the two keys whose
        // key-box code differs.
        if (key.name == "{TAB}" || key.name == "{PRNT SCRN}") {
            continue;
        }
        EXPECT_EQ(getComboName(layout, key.virtualKey, 0), key.name);
    }
    EXPECT_EQ(names.size(), specialKeyNames().size());
    EXPECT_EQ(codes.size(), specialKeyNames().size());
    EXPECT_EQ(specialKeyNames().front().name, "{F1}");
    EXPECT_EQ(specialKeyNames().back().name, "{KP_DECIMAL}");
}

TEST(KeyNames, GetComboNameNamesKeyPresses) {
    struct Row {
        std::int16_t keyCode;
        std::int16_t mask;
        bool capsLock;
        std::string expected;
    };
    const Row rows[] = {
        {0x74, 3, false, "Shift + Ctrl + {F5}"},
        {0x65, 4, false, "Alt + {KP_5}"},
        {0x10, 1, false, "Shift + "},
        {0x11, 2, false, "Ctrl + "},
        {0x12, 4, false, "Alt + "},
        {0x11, 3, false, "Shift + Ctrl + "},
        {0x41, 1, false, "Shift + a"},
        {0x41, 1, true, "Shift + A"},
        {0x41, 0, true, "A"},
        {0x31, 1, false, "Shift + 1"},  // named by the unshifted character, not "!"
        {0xDE, 5, false, "Shift + Alt + '"},
        {0x2A, 0, false, "{PRNT SCRN}"},
        {0x70, 7, false, "Shift + Ctrl + Alt + {F1}"},
        {0x70, 8, false, "{F1}"},  // masks outside 1..7 have no prefix
        {0x70, -1, false, "{F1}"},
        {0x09, 1, false, "Shift + \t"},          // Tab goes the character way
        {0x2C, 0, false, std::string(1, '\0')},  // a key that types nothing
        {0x7C, 2, false, "Ctrl + " + std::string(1, '\0')},
    };
    FakeKeyboardLayout layout;
    for (const Row& row : rows) {
        layout.setToggled(VK_CAPITAL, row.capsLock);
        EXPECT_EQ(getComboName(layout, row.keyCode, row.mask), row.expected)
            << "key " << row.keyCode << " mask " << row.mask;
    }
}

TEST(KeyNames, KeyCodeToCharIgnoresHeldModifiersButKeepsLocks) {
    FakeKeyboardLayout layout;
    // Ctrl really held while the key box sees C: the name is still "c", not a control code.
    layout.setDown(VK_CONTROL, true);
    layout.setDown(VK_SHIFT, true);
    EXPECT_EQ(keyCodeToChar(layout, 0x43), 'c');
    EXPECT_EQ(getComboName(layout, 0x43, 3), "Shift + Ctrl + c");
    // Num Lock decides what the keypad types; the key is named by its special name anyway.
    EXPECT_EQ(keyCodeToChar(layout, 0x65), 0);
    layout.setToggled(VK_NUMLOCK, true);
    EXPECT_EQ(keyCodeToChar(layout, 0x65), '5');
    EXPECT_EQ(getComboName(layout, 0x65, 0), "{KP_5}");
}

TEST(KeyNames, KeyAfterUncombinedDeadKeyIsNamedByItsOwnCharacter) {
    FakeKeyboardLayout layout;
    layout.setPendingDeadKey('`');
    EXPECT_EQ(getComboName(layout, 0x45, 0), "e");
}

TEST(KeyNames, GetInputKindLooksAtTheStartOfTheWholeString) {
    const std::pair<std::string, std::string_view> rows[] = {
        {"MOUSE8", kInputKindMouse},   {"MOUSE LEFT", kInputKindMouse},
        {"MOUSEX", kInputKindMouse},   {"JOY0 BTN 1", kInputKindJoy},
        {"JOY", kInputKindJoy},        {"mouse left", kInputKindKey},
        {"joy0 btn 1", kInputKindKey}, {"Shift + MOUSE LEFT", kInputKindKey},
        {"MOUS", kInputKindKey},       {"", kInputKindKey},
        {"{F1}", kInputKindKey},
    };
    for (const auto& [text, kind] : rows) {
        EXPECT_EQ(getInputKind(text), kind) << text;
    }
}

TEST(KeyNames, PickListRows) {
    EXPECT_EQ(specialKeyRows(),
              (std::vector<std::string>{"-- special keys --", "{TAB}", "Shift + {TAB}", "{F10}",
                                        "{PRNT SCRN}", "Alt + {F4}", "Ctrl + {F4}", "Alt + {SPACE}",
                                        "Ctrl + Alt + {DEL}", "Ctrl + Alt + {KP_DECIMAL}"}));
    EXPECT_EQ(mouseJoyRows(false, false),
              (std::vector<std::string>{"-- buttons --", "MOUSE LEFT", "MOUSE MIDDLE",
                                        "MOUSE RIGHT", "MOUSE4", "MOUSE5"}));
    EXPECT_EQ(
        mouseJoyRows(true, false),
        (std::vector<std::string>{"-- buttons --", "MOUSE LEFT", "MOUSE MIDDLE", "MOUSE RIGHT",
                                  "MOUSE WHEELUP", "MOUSE WHEELDN", "MOUSE4", "MOUSE5"}));
    EXPECT_EQ(
        mouseJoyRows(false, true),
        (std::vector<std::string>{"-- buttons --", "MOUSE LEFT", "MOUSE MIDDLE", "MOUSE RIGHT",
                                  "MOUSE4", "MOUSE5", "MOUSE6", "MOUSE7", "MOUSE8"}));
}

TEST(FakeKeyboardLayout, ScanCodesArePcSetOne) {
    FakeKeyboardLayout layout;
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38}, {'C', 0x2E},  {'R', 0x13},
        {'Q', 0x10},  {'1', 0x02},  {'0', 0x0B},  {0x70, 0x3B}, {0x7B, 0x58},
        {0x25, 0x4B}, {0x64, 0x4B}, {0x00, 0x00},
    };
    for (const auto& [vk, scan] : rows) {
        EXPECT_EQ(layout.MapVirtualKeyA(vk, 0), scan) << vk;
    }
}

}  // namespace
}  // namespace kelvora
