/*
 * Checks that X11KeyState reports a key as down while it is held and as up otherwise. Keys are
 * pressed either through X11InputInjector or as real key presses made by the fixture's recorder,
 * then read back by virtual key over the fixture's display. A negative result means down and zero
 * means up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/KeyboardLayout.h"
#include "platform/x11/X11InputInjector.h"
#include "platform/x11/X11KeyState.h"
#include "x11/X11Fixture.h"

namespace kelvora::test {
namespace {

using X11KeyStateTest = X11Fixture;

// A key pressed through the injector, the virtual keys that must read as down while it is
// held, and some that must not.
struct HeldCase {
    std::uint8_t pressed;
    // Picks between keys that share a code: 0x11 with the flag set must read as 0xA3, not 0xA2.
    bool extended;
    std::vector<int> down;
    // Checked only during the hold; may be empty, as for 0x0D.
    std::vector<int> up;
};

TEST_F(X11KeyStateTest, KeysReadAsDownExactlyWhileHeld) {
    const HeldCase cases[] = {
        {0x41, false, {0x41}, {0x42, VK_SHIFT}},
        {0x7B, false, {0x7B}, {0x7A}},
        {0x10, false, {VK_SHIFT, 0xA0}, {0xA1, VK_CONTROL}},
        {0xA1, false, {VK_SHIFT, 0xA1}, {0xA0}},
        {0x11, true, {VK_CONTROL, 0xA3}, {0xA2}},
        {0x12, false, {VK_MENU, 0xA4}, {0xA5}},
        {0x0D, true, {0x0D}, {}},
        {0x25, true, {0x25}, {0x64}},  // the arrow, not keypad 4
        {0x64, false, {0x64}, {0x25}},
    };
    X11InputInjector injector(*display_);
    X11KeyState keyState(*display_);
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "holding virtual key 0x" << std::hex << int{c.pressed});
        const std::uint32_t ext = c.extended ? KEYEVENTF_EXTENDEDKEY : 0;
        injector.keybd_event(c.pressed, 0, ext, 0);
        for (const int key : c.down) {
            EXPECT_LT(keyState.GetAsyncKeyState(key), 0) << "0x" << std::hex << key;
        }
        for (const int key : c.up) {
            EXPECT_EQ(keyState.GetAsyncKeyState(key), 0) << "0x" << std::hex << key;
        }
        // Repeats the press's extended flag so that the same key comes up. The next case depends
        // on this: 0x10 leaves 0xA0 down, and the 0xA1 case then expects 0xA0 up.
        injector.keybd_event(c.pressed, 0, ext | KEYEVENTF_KEYUP, 0);
        for (const int key : c.down) {
            EXPECT_EQ(keyState.GetAsyncKeyState(key), 0) << "0x" << std::hex << key;
        }
    }
}

TEST_F(X11KeyStateTest, AKeyHeldOnTheRealKeyboardReadsAsDown) {
    // The activation input is held by the user, not sent by this program.
    const unsigned f12 = 96;
    X11KeyState keyState(*display_);
    ASSERT_TRUE(recorder_->pressRealKey(f12, true));
    EXPECT_LT(keyState.GetAsyncKeyState(0x7B), 0);
    ASSERT_TRUE(recorder_->pressRealKey(f12, false));
    EXPECT_EQ(keyState.GetAsyncKeyState(0x7B), 0);
}

TEST_F(X11KeyStateTest, CodesOfNoKeyReadAsUp) {
    X11KeyState keyState(*display_);
    // -1 and 0x100 fall just outside the one-byte range of codes, the others inside it.
    for (const int code : {0, -1, 0x07, 0x0A, 0xFF, 0x100}) {
        EXPECT_EQ(keyState.GetAsyncKeyState(code), 0) << code;
    }
}

}  // namespace
}  // namespace kelvora::test
