#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "input/KeyNames.h"
#include "platform/KeyState.h"
#include "platform/x11/X11InputInjector.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "x11/X11Fixture.h"

namespace kelvora::test {
namespace {

constexpr std::uint8_t kDown = 0x80;
constexpr std::uint8_t kToggled = 0x01;

class X11KeyboardLayoutTest : public X11Fixture {
protected:
    void SetUp() override {
        X11Fixture::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            layout_ = std::make_unique<X11KeyboardLayout>(*display_);
            injector_ = std::make_unique<X11InputInjector>(*display_);
        }
    }

    void TearDown() override {
        if (layout_) {
            // Leave the lock keys off and the layout US for the next test.
            KeyboardState state{};
            layout_->GetKeyboardState(state);
            for (const std::uint8_t lock : {VK_CAPITAL, VK_NUMLOCK}) {
                if ((state[lock] & kToggled) != 0) {
                    tap(lock);
                }
            }
            if (switchedLayout_) {
                setLayout("us");
            }
        }
        injector_.reset();
        layout_.reset();
        X11Fixture::TearDown();
    }

    void tap(std::uint8_t virtualKey) {
        injector_->keybd_event(virtualKey, 0, 0, 0);
        injector_->keybd_event(virtualKey, 0, KEYEVENTF_KEYUP, 0);
        display_->sync();
    }

    /// Loads another keymap into the server, as a user switching layouts does.
    bool setLayout(const std::string& layout) {
        const std::string command =
            "setxkbmap -display '" + display_->name() + "' " + layout + " 2>/dev/null";
        switchedLayout_ = true;
        return std::system(command.c_str()) == 0;
    }

    /// The character ToAscii gives for a key under a state with the given keys down or
    /// toggled; 0 for none.
    std::uint16_t toAscii(std::uint8_t virtualKey, std::initializer_list<std::uint8_t> down,
                          std::initializer_list<std::uint8_t> toggled = {}) {
        KeyboardState state{};
        for (const std::uint8_t key : down) {
            state[key] |= kDown;
        }
        for (const std::uint8_t key : toggled) {
            state[key] |= kToggled;
        }
        std::uint16_t chars = 0;
        const int count = layout_->ToAscii(virtualKey, 0, state, &chars, 0);
        EXPECT_EQ(count, chars == 0 ? 0 : 1);
        return chars;
    }

    /// ToAscii of a key under the real state with Shift, Ctrl and Alt cleared, as the key box
    /// names a key press.
    std::uint16_t characterOfKeyNow(std::uint8_t virtualKey) {
        KeyboardState state{};
        layout_->GetKeyboardState(state);
        state[VK_SHIFT] = state[VK_CONTROL] = state[VK_MENU] = 0;
        std::uint16_t chars = 0;
        layout_->ToAscii(virtualKey, 0, state, &chars, 0);
        return chars;
    }

    std::unique_ptr<X11KeyboardLayout> layout_;
    std::unique_ptr<X11InputInjector> injector_;
    bool switchedLayout_ = false;
};

TEST_F(X11KeyboardLayoutTest, VkKeyScanFindsTheKeyAndShiftStateOfACharacter) {
    const struct {
        std::uint8_t character;
        std::int16_t expected;
    } cases[] = {
        {'a', 0x41},   {'A', 0x141}, {'z', 0x5A},  {'1', 0x31},  {'!', 0x131}, {'@', 0x132},
        {')', 0x130},  {' ', 0x20},  {';', 0xBA},  {':', 0x1BA}, {'~', 0x1C0}, {'"', 0x1DE},
        {'+', 0x1BB},  {'/', 0xBF},  {'?', 0x1BF}, {'\r', 0x0D}, {'\t', 0x09}, {'\b', 0x08},
        {0x1B, 0x1B},  {'*', 0x138},  // the main block wins over the keypad
        {0x01, 0x241},                // Ctrl+A
        {0xE9, -1},                   // e acute: not on a US keyboard
        {0x80, -1},                   // euro sign
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout_->VkKeyScanA(c.character), c.expected)
            << "character 0x" << std::hex << int{c.character};
    }
}

TEST_F(X11KeyboardLayoutTest, ToAsciiTranslatesUnderTheStateItIsGiven) {
    constexpr std::uint8_t kShift = VK_SHIFT;
    constexpr std::uint8_t kCtrl = VK_CONTROL;
    constexpr std::uint8_t kAlt = VK_MENU;
    constexpr std::uint8_t kRightShift = 0xA1;
    EXPECT_EQ(toAscii(0x41, {}), 'a');
    EXPECT_EQ(toAscii(0x41, {kShift}), 'A');
    EXPECT_EQ(toAscii(0x41, {kRightShift}), 'A');
    EXPECT_EQ(toAscii(0x41, {}, {VK_CAPITAL}), 'A');
    EXPECT_EQ(toAscii(0x41, {kShift}, {VK_CAPITAL}), 'a');
    EXPECT_EQ(toAscii(0x31, {kShift}), '!');
    EXPECT_EQ(toAscii(0x31, {}, {VK_CAPITAL}), '1');
    EXPECT_EQ(toAscii(0xBA, {kShift}), ':');
    EXPECT_EQ(toAscii(0xDE, {}), '\'');
    EXPECT_EQ(toAscii(0x20, {}), ' ');
    EXPECT_EQ(toAscii(0x0D, {}), '\r');
    EXPECT_EQ(toAscii(0x08, {}), '\b');
    EXPECT_EQ(toAscii(0x09, {}), '\t');
    EXPECT_EQ(toAscii(0x1B, {}), 0x1B);
    // Ctrl gives control characters; Alt alone and Ctrl+Alt (no AltGr level on US) nothing.
    EXPECT_EQ(toAscii(0x41, {kCtrl}), 0x01);
    EXPECT_EQ(toAscii(0xDB, {kCtrl}), 0x1B);
    EXPECT_EQ(toAscii(0x31, {kCtrl}), 0);
    EXPECT_EQ(toAscii(0x41, {kAlt}), 0);
    EXPECT_EQ(toAscii(0x41, {kCtrl, kAlt}), 0);
    // The keypad types digits only with Num Lock on.
    EXPECT_EQ(toAscii(0x61, {}, {VK_NUMLOCK}), '1');
    EXPECT_EQ(toAscii(0x61, {}), 0);
    EXPECT_EQ(toAscii(0x6E, {}, {VK_NUMLOCK}), '.');
    EXPECT_EQ(toAscii(0x6A, {}), '*');
    // Keys that type nothing.
    EXPECT_EQ(toAscii(0x70, {}), 0);
    EXPECT_EQ(toAscii(0x2E, {}), 0);
    EXPECT_EQ(toAscii(0x25, {}), 0);
    EXPECT_EQ(toAscii(0xFF, {}), 0);
}

// A key box names the key pressed with Shift held by what it types alone: the left and right
// Shift keys, which this layout reports as well as Shift, must not count either.
TEST_F(X11KeyboardLayoutTest, KeyNamesLeaveOutTheModifiersHeldOnTheKeyboard) {
    constexpr unsigned kLeftShift = 50;
    ASSERT_TRUE(recorder_->pressRealKey(kLeftShift, true));
    display_->sync();
    EXPECT_EQ(keyCodeToChar(*layout_, 0x52), 'r');
    EXPECT_EQ(getComboName(*layout_, 0x52, 1), "Shift + r");
    ASSERT_TRUE(recorder_->pressRealKey(kLeftShift, false));
}

TEST_F(X11KeyboardLayoutTest, MapVirtualKeyGivesPcScanCodes) {
    const struct {
        std::uint8_t virtualKey;
        std::uint32_t scanCode;
    } cases[] = {
        {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38}, {0x41, 0x1E}, {0x43, 0x2E}, {0x31, 0x02},
        {0x30, 0x0B}, {0x70, 0x3B}, {0x7A, 0x57}, {0x7B, 0x58}, {0x25, 0x4B}, {0x2E, 0x53},
        {0x24, 0x47}, {0x60, 0x52}, {0x6F, 0x35}, {0x0D, 0x1C}, {0x20, 0x39}, {0xBA, 0x27},
        {0xC0, 0x29}, {0x90, 0x45}, {0x07, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout_->MapVirtualKeyA(c.virtualKey, 0), c.scanCode)
            << "virtual key 0x" << std::hex << int{c.virtualKey};
    }
    EXPECT_EQ(layout_->MapVirtualKeyA(0x41, 1), 0U);
}

TEST_F(X11KeyboardLayoutTest, KeyboardStateShowsHeldKeysAndButtons) {
    injector_->keybd_event(0xA1, 0x36, 0, 0);  // right Shift
    injector_->keybd_event(0x41, 0x1E, 0, 0);
    injector_->mouse_event(MOUSEEVENTF_XDOWN, 0, 0, 1, 0);
    display_->sync();
    KeyboardState state{};
    layout_->GetKeyboardState(state);
    EXPECT_EQ(state[VK_SHIFT] & kDown, kDown);
    EXPECT_EQ(state[0xA1] & kDown, kDown);
    EXPECT_EQ(state[0xA0] & kDown, 0);
    EXPECT_EQ(state[0x41] & kDown, kDown);
    EXPECT_EQ(state[VK_XBUTTON1] & kDown, kDown);
    EXPECT_EQ(state[0x42], 0);
    EXPECT_EQ(state[VK_CAPITAL], 0);

    injector_->releaseAll();
    layout_->GetKeyboardState(state);
    EXPECT_EQ(state[VK_SHIFT], 0);
    EXPECT_EQ(state[0x41], 0);
    EXPECT_EQ(state[VK_XBUTTON1], 0);
}

TEST_F(X11KeyboardLayoutTest, WithCapsLockOnLowerCaseNeedsShift) {
    tap(VK_CAPITAL);
    KeyboardState state{};
    layout_->GetKeyboardState(state);
    EXPECT_EQ(state[VK_CAPITAL] & kToggled, kToggled);
    EXPECT_EQ(layout_->VkKeyScanA('a'), 0x141);
    EXPECT_EQ(layout_->VkKeyScanA('A'), 0x41);
    EXPECT_EQ(layout_->VkKeyScanA('1'), 0x31);
    EXPECT_EQ(characterOfKeyNow(0x41), 'A');

    tap(VK_CAPITAL);
    layout_->GetKeyboardState(state);
    EXPECT_EQ(state[VK_CAPITAL] & kToggled, 0);
    EXPECT_EQ(layout_->VkKeyScanA('a'), 0x41);
    EXPECT_EQ(characterOfKeyNow(0x41), 'a');
}

TEST_F(X11KeyboardLayoutTest, NumLockDecidesWhatTheKeypadTypes) {
    EXPECT_EQ(characterOfKeyNow(0x65), 0);
    tap(VK_NUMLOCK);
    KeyboardState state{};
    layout_->GetKeyboardState(state);
    EXPECT_EQ(state[VK_NUMLOCK] & kToggled, kToggled);
    EXPECT_EQ(characterOfKeyNow(0x65), '5');
}

TEST_F(X11KeyboardLayoutTest, KeycodesMapToTheVirtualKeysAWindowSees) {
    // Keycodes of the evdev mapping the server starts with.
    const struct {
        unsigned keycode;
        std::uint8_t virtualKey;
    } cases[] = {
        {38, 0x41},   // A
        {10, 0x31},   // 1
        {50, 0x10},   // left Shift
        {62, 0x10},   // right Shift
        {105, 0x11},  // right Ctrl
        {36, 0x0D},   // Return
        {104, 0x0D},  // keypad Enter
        {47, 0xBA},   // ;
        {87, 0x61},   // keypad 1
        {67, 0x70},   // F1
        {255, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout_->virtualKeyOfKeycode(c.keycode), c.virtualKey) << "keycode " << c.keycode;
    }
}

// A German keyboard: letters follow the layout (Z and Y swap places), AltGr reaches a third
// level, and the circumflex key is a dead key. The mapping is loaded while the program runs.
TEST_F(X11KeyboardLayoutTest, AnotherLayoutLoadedWhileRunningIsFollowed) {
    // Z held on the US layout must come up from the same key after the switch.
    injector_->keybd_event(0x5A, 0, 0, 0);
    if (!setLayout("de")) {
        GTEST_SKIP() << "setxkbmap cannot load the German layout here";
    }
    injector_->keybd_event(0x5A, 0, KEYEVENTF_KEYUP, 0);
    injector_->keybd_event(0x5A, 0, 0, 0);
    injector_->keybd_event(0x5A, 0, KEYEVENTF_KEYUP, 0);
    EXPECT_THAT(describe(recorded(), true), testing::ElementsAre("press <AB01>", "release <AB01>",
                                                                 "press <AD06>", "release <AD06>"));

    const struct {
        std::uint8_t character;
        std::int16_t expected;
    } scans[] = {
        {'z', 0x5A},   {'y', 0x59}, {'/', 0x137},  // Shift+7
        {'@', 0x651},                              // AltGr+Q
        {0x80, 0x645},                             // euro sign: AltGr+E
        {0xFC, 0xDB},                              // u umlaut, on the key right of P
        {0xDF, 0xBD},                              // sharp s, on the key right of 0
        {'^', 0xC0},                               // the dead circumflex key
    };
    for (const auto& c : scans) {
        EXPECT_EQ(layout_->VkKeyScanA(c.character), c.expected)
            << "character 0x" << std::hex << int{c.character};
    }
    EXPECT_EQ(layout_->MapVirtualKeyA(0x5A, 0), 0x15U);
    EXPECT_EQ(toAscii(0x51, {VK_CONTROL, VK_MENU}), '@');
    EXPECT_EQ(toAscii(0x45, {VK_CONTROL, VK_MENU}), 0x80);
    EXPECT_EQ(toAscii(0x41, {VK_CONTROL, VK_MENU}), 0xE6);  // ae ligature
    EXPECT_EQ(toAscii(0x51, {VK_MENU}), 0);
    EXPECT_EQ(toAscii(0xC0, {}), '^');
    EXPECT_EQ(toAscii(0xDB, {VK_SHIFT}), 0xDC);  // U umlaut
}

}  // namespace
}  // namespace kelvora::test
