/*
 * Sends Windows-style keybd_event and mouse_event calls through X11InputInjector and checks, from
 * the recorder's second connection, which X keys and buttons the server delivers. Tests inject
 * first and then read through recorded(), keysDown() or buttonsDown(), which sync the injector's
 * connection so that its requests are handled before the recorder looks. recorded() also empties
 * the recorder, so successive checks within a test see only what happened in between. Several
 * tests also compare the injector's own lists of held keys and buttons with what the server
 * reports.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "platform/x11/X11InputInjector.h"
#include "platform/x11/X11KeyState.h"
#include "x11/X11Fixture.h"

namespace kelvora::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class X11InjectorTest : public X11Fixture {
protected:
    // A skip or failed assertion in the base SetUp returns only from that function, so control
    // comes back here. The check keeps the injector from being built on a display_ that may be
    // null.
    void SetUp() override {
        X11Fixture::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            injector_ = std::make_unique<X11InputInjector>(*display_);
        }
    }
    // The injector goes first, while the display it refers to is still open, and before the base
    // class has the recorder release whatever is left down. After a skipped SetUp the pointer is
    // null and reset() does nothing.
    void TearDown() override {
        injector_.reset();
        X11Fixture::TearDown();
    }

    // Sends a key down and key up with the same extended flag, so both halves name the same key.
    // The scan code is 0, so the expected key has to follow from the virtual key and the flag
    // alone.
    void tap(std::uint8_t virtualKey, bool extended) {
        const std::uint32_t ext = extended ? KEYEVENTF_EXTENDEDKEY : 0;
        injector_->keybd_event(virtualKey, 0, ext, 0);
        injector_->keybd_event(virtualKey, 0, ext | KEYEVENTF_KEYUP, 0);
    }

    std::unique_ptr<X11InputInjector> injector_;
};

// The key a Windows user means by each virtual key, on the US layout the server starts with.
// A name in angle brackets is the key's position (the keypad's keysym depends on Num Lock).
struct KeyCase {
    std::uint8_t virtualKey;
    // Tells apart keys that share a virtual key: 0x0D is Return without it and KP_Enter with it,
    // 0x11 is Control_L without it and Control_R with it.
    bool extended;
    const char* key;
};

TEST_F(X11InjectorTest, VirtualKeysPressTheKeysTheyMean) {
    const KeyCase cases[] = {
        {0x41, false, "a"},           {0x5A, false, "z"},
        {0x30, false, "0"},           {0x39, false, "9"},
        {0x70, false, "F1"},          {0x7B, false, "F12"},
        {0x25, true, "Left"},         {0x26, true, "Up"},
        {0x27, true, "Right"},        {0x28, true, "Down"},
        {0x24, true, "Home"},         {0x23, true, "End"},
        {0x21, true, "Prior"},        {0x22, true, "Next"},
        {0x2D, true, "Insert"},       {0x2E, true, "Delete"},
        {0x60, false, "<KP0>"},       {0x65, false, "<KP5>"},
        {0x69, false, "<KP9>"},       {0x6E, false, "<KPDL>"},
        {0x6A, false, "KP_Multiply"}, {0x6B, false, "KP_Add"},
        {0x6D, false, "KP_Subtract"}, {0x6F, true, "KP_Divide"},
        {0x0D, false, "Return"},      {0x0D, true, "KP_Enter"},
        {0x08, false, "BackSpace"},   {0x1B, false, "Escape"},
        {0x09, false, "Tab"},         {0x20, false, "space"},
        {0x2C, true, "Print"},        {0x13, true, "Pause"},
        {0x10, false, "Shift_L"},     {0x11, false, "Control_L"},
        {0x12, false, "Alt_L"},       {0x11, true, "Control_R"},
        {0x12, true, "<RALT>"},       {0xA1, false, "Shift_R"},
        {0xA3, false, "Control_R"},   {0xA4, false, "Alt_L"},
        {0xBA, false, "semicolon"},   {0xBB, false, "equal"},
        {0xBC, false, "comma"},       {0xBD, false, "minus"},
        {0xBE, false, "period"},      {0xBF, false, "slash"},
        {0xC0, false, "grave"},       {0xDB, false, "bracketleft"},
        {0xDC, false, "backslash"},   {0xDD, false, "bracketright"},
        {0xDE, false, "apostrophe"},
    };
    for (const KeyCase& c : cases) {
        // The cast to int matters: a std::uint8_t would be streamed as a character instead of a
        // hex number.
        SCOPED_TRACE(testing::Message() << "virtual key 0x" << std::hex << int{c.virtualKey}
                                        << (c.extended ? " extended" : ""));
        tap(c.virtualKey, c.extended);
        const std::string key = c.key;
        // For "<KP0>" describe() puts the recorded position name in brackets too, so the strings
        // compare directly; "a" is compared with the keysym.
        const bool byPosition = key.front() == '<';
        EXPECT_THAT(describe(recorded(), byPosition),
                    ElementsAre("press " + key, "release " + key));
    }
}

// One look after the loop is enough, since an event from any of the codes would leave the
// recording non-empty. The held list must stay empty as well, or a later releaseAll() could act on
// a key that was never pressed.
TEST_F(X11InjectorTest, CodesThatNameNoKeySendNothing) {
    for (const std::uint8_t virtualKey : {0x00, 0x07, 0x0A, 0x3A, 0xE8, 0xFF}) {
        tap(virtualKey, false);
    }
    EXPECT_THAT(recorded(), IsEmpty());
    EXPECT_THAT(injector_->heldKeycodes(), IsEmpty());
}

TEST_F(X11InjectorTest, ModifiersAroundAKeyArriveInCallOrder) {
    // Shift + Alt + {F2} as the player sends it: modifiers down, key, modifiers up in the same
    // order as they went down.
    injector_->keybd_event(0x10, 0x2A, 0, 0);
    injector_->keybd_event(0x12, 0x38, 0, 0);
    injector_->keybd_event(0x71, 0x3C, 0, 0);
    injector_->keybd_event(0x71, 0x3C, KEYEVENTF_KEYUP, 0);
    // Shift goes up before Alt although it also went down first, so the expected order is not the
    // mirrored one and shows that calls are passed on as they come.
    injector_->keybd_event(0x10, 0x2A, KEYEVENTF_KEYUP, 0);
    injector_->keybd_event(0x12, 0x38, KEYEVENTF_KEYUP, 0);
    EXPECT_THAT(describe(recorded()),
                ElementsAre("press Shift_L", "press Alt_L", "press F2", "release F2",
                            "release Shift_L", "release Alt_L"));
    EXPECT_THAT(keysDown(), IsEmpty());
}

TEST_F(X11InjectorTest, ASecondKeyDownRepeatsButOneKeyUpReleases) {
    injector_->keybd_event(0x41, 0, 0, 0);
    injector_->keybd_event(0x41, 0, 0, 0);
    // Two key downs make one held entry, not a count of two, which is why the single key up below
    // empties the list.
    EXPECT_EQ(injector_->heldKeycodes().size(), 1U);
    injector_->keybd_event(0x41, 0, KEYEVENTF_KEYUP, 0);
    EXPECT_THAT(injector_->heldKeycodes(), IsEmpty());
    EXPECT_THAT(keysDown(), IsEmpty());
    const auto events = describe(recorded());
    // Only the first and last events are fixed; what the second key down delivers in between is
    // left open. The assertion stops the test before front() and back() are used on an empty
    // vector.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "press a");
    EXPECT_EQ(events.back(), "release a");
}

// Press and release flags of each button with the X button they must reach and the virtual
// key GetAsyncKeyState reads it by.
struct ButtonCase {
    std::uint32_t press;
    std::uint32_t release;
    // Chooses between the extra buttons that share MOUSEEVENTF_XDOWN and MOUSEEVENTF_XUP: 1 must
    // reach X button 8 and 2 must reach X button 9. The other buttons pass 0.
    std::int32_t data;
    unsigned button;
    int virtualKey;
};

TEST_F(X11InjectorTest, ButtonsReachTheirXButtonsAndReadAsDown) {
    const ButtonCase cases[] = {
        {0x8002, 0x8004, 0, 1, VK_LBUTTON},
        {0x8020, 0x8040, 0, 2, VK_MBUTTON},
        {0x8008, 0x8010, 0, 3, VK_RBUTTON},
        {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, 1, 8, VK_XBUTTON1},
        {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, 2, 9, VK_XBUTTON2},
    };
    X11KeyState keyState(*display_);
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "X button " << c.button);
        injector_->mouse_event(c.press, 0, 0, c.data, 0);
        // buttonsDown() syncs the connection, so the press has been handled by the time the key
        // state is read on the next line.
        EXPECT_THAT(buttonsDown(), ElementsAre(c.button));
        // GetAsyncKeyState marks a key that is down with the top bit of a signed 16-bit value, so
        // down reads as negative.
        EXPECT_LT(keyState.GetAsyncKeyState(c.virtualKey), 0);
        injector_->mouse_event(c.release, 0, 0, c.data, 0);
        EXPECT_EQ(keyState.GetAsyncKeyState(c.virtualKey), 0);
        const std::string button = std::to_string(c.button);
        EXPECT_THAT(describe(recorded()), ElementsAre("press " + button, "release " + button));
    }
}

// A notch is 120 units: 360 gives 360 / 120 = 3 clicks of button 4, -240 gives two of button 5,
// and 60 is less than a notch and gives none.
TEST_F(X11InjectorTest, WheelDataGivesOneClickPerNotch) {
    const struct {
        std::int32_t data;
        std::vector<std::string> events;
    } cases[] = {
        {120, {"press 4", "release 4"}},
        {-120, {"press 5", "release 5"}},
        {360, {"press 4", "release 4", "press 4", "release 4", "press 4", "release 4"}},
        {-240, {"press 5", "release 5", "press 5", "release 5"}},
        {60, {}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wheel data " << c.data);
        injector_->mouse_event(MOUSEEVENTF_WHEEL, 0, 0, c.data, 0);
        EXPECT_EQ(describe(recorded()), c.events);
    }
    // Each click is a full press and release, so the wheel must leave nothing for releaseAll() to
    // let go of.
    EXPECT_THAT(injector_->heldButtons(), IsEmpty());
}

TEST_F(X11InjectorTest, TheAbsoluteFlagNeverMovesThePointer) {
    // The pointer starts away from the origin, so treating the zero coordinates below as an
    // absolute position would show up as a move to (0, 0).
    recorder_->warpPointer(321, 234);
    // Drops any event the warp itself caused, so the next check sees only the injector's.
    recorder_->clear();
    injector_->mouse_event(MOUSEEVENTF_ABSOLUTE, 0, 0, 0, 0);
    EXPECT_THAT(recorded(), IsEmpty());

    injector_->mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    injector_->mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    EXPECT_THAT(describe(recorded()), ElementsAre("press 1", "release 1"));
    EXPECT_EQ(recorder_->pointerPosition(), std::make_pair(321, 234));
}

TEST_F(X11InjectorTest, ReleaseAllReleasesEveryHeldKeyAndButtonLastPressedFirst) {
    injector_->keybd_event(0x10, 0x2A, 0, 0);
    injector_->keybd_event(0x11, 0x1D, 0, 0);
    injector_->keybd_event(0x71, 0x3C, 0, 0);
    injector_->mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    injector_->mouse_event(MOUSEEVENTF_XDOWN, 0, 0, 2, 0);
    // Besides counting Shift, Ctrl and F2, this syncs the injector's connection, so the presses
    // have reached the server before clear() discards them. Otherwise they could turn up among the
    // releases checked below.
    EXPECT_EQ(keysDown().size(), 3U);
    recorder_->clear();

    injector_->releaseAll();
    EXPECT_THAT(describe(recorded()), ElementsAre("release 9", "release 1", "release F2",
                                                  "release Control_L", "release Shift_L"));
    EXPECT_THAT(keysDown(), IsEmpty());
    EXPECT_THAT(buttonsDown(), IsEmpty());
    EXPECT_THAT(injector_->heldKeycodes(), IsEmpty());
    EXPECT_THAT(injector_->heldButtons(), IsEmpty());

    injector_->releaseAll();  // nothing left to send
    EXPECT_THAT(recorded(), IsEmpty());
}

TEST_F(X11InjectorTest, DestroyingTheInjectorReleasesWhatItHolds) {
    injector_->keybd_event(0x12, 0x38, 0, 0);
    injector_->keybd_event(0x2E, 0x53, KEYEVENTF_EXTENDEDKEY, 0);
    injector_->mouse_event(MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0);
    // Only the injector is destroyed; display_ stays open, and keysDown() syncs it, so releases
    // sent during destruction are handled before the keys are read.
    injector_.reset();
    EXPECT_THAT(keysDown(), IsEmpty());
    EXPECT_THAT(buttonsDown(), IsEmpty());
}

TEST_F(X11InjectorTest, EventsCarryTheServerTimeOfTheMonotonicClock) {
    // The timing benchmark compares these stamps with the player's clock.
    const auto monotonicMs = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Whole milliseconds, rounded down: 12 s and 345,678,901 ns give 12,345.
        return static_cast<std::uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    };
    const std::uint64_t before = monotonicMs();
    tap(0x41, false);
    const auto events = recorded();
    // Taken after recorded() has synced, so the server has already stamped both events and the two
    // readings enclose them.
    const std::uint64_t after = monotonicMs();
    ASSERT_EQ(events.size(), 2U);
    // One millisecond of slack: a server may read the coarse monotonic clock, which lags by up
    // to one tick where a tick is 1 ms.
    EXPECT_GE(events[0].timeMs + 1, before);
    // No slack is needed on this side, because a clock that lags can only make the stamp earlier.
    EXPECT_LE(events[1].timeMs, after);
}

}  // namespace
}  // namespace kelvora::test
