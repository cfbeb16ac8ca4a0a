/*
 * Checks that joystick input read through SdlJoystickDriver turns into strings such as "JOY0 BTN
 * 2+5", and that such strings can be matched against the live state again. The fixture puts a
 * cls_joystick on top of the driver, and the tests change virtual joysticks underneath it.
 * Detection takes a starting snapshot first and then compares later readings with it, while held()
 * parses a string and asks for the current state without a snapshot. Some tests also read the
 * driver directly to check the raw masks, counts and error codes. The last test covers the
 * driver's lifetime without the fixture.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "activation/cls_joystick.h"
#include "platform/sdl/SdlJoystickDriver.h"
#include "support/VirtualJoystick.h"

// These tests drive SDL's virtual joysticks, which need no device and no display
// (SDL_VIDEODRIVER=dummy).

namespace kelvora {
namespace {

using test::VirtualJoystick;

class SdlJoystickTest : public testing::Test {
protected:
    void SetUp() override {
        // The driver has to exist first, because cls_joystick is built on a reference to it.
        driver = std::make_unique<SdlJoystickDriver>();
        ASSERT_TRUE(driver->initialized()) << SDL_GetError();
        if (SDL_NumJoysticks() > 0) {
            GTEST_SKIP() << "real joysticks are attached; these tests need a machine without";
        }
        joystick = std::make_unique<cls_joystick>(*driver);
    }
    void TearDown() override {
        // Teardown runs in reverse order of use: the virtual devices go while the driver still
        // exists, then the object that refers to the driver, then the driver.
        joysticks.clear();
        joystick.reset();
        driver.reset();
    }

    VirtualJoystick& attach(int buttons = 12, int hats = 1) {
        // Each device sits behind its own pointer, so references returned earlier stay valid when
        // the vector grows.
        joysticks.push_back(std::make_unique<VirtualJoystick>(buttons, hats));
        EXPECT_TRUE(joysticks.back()->valid()) << SDL_GetError();
        return *joysticks.back();
    }

    /// Starts a detection as the activation dialog does.
    void startDetection() {
        installed = joystick->countInstalledJoys();
        // The hat positions read here are the baseline for detect(), so call this after attaching
        // the joysticks and before making the input under test.
        initial = joystick->getJoysInitialPOVState(installed);
    }
    std::string detect() { return joystick->DoJoyDetection(installed, initial, pressedBtns); }

    bool held(const std::string& joyString) {
        std::int16_t joyID = 0;
        std::int32_t bytePOV = 0;
        std::int32_t byteVal = 0;
        cls_joystick::joyStringtoByte(joyString, joyID, bytePOV, byteVal);
        // Zero is a real hat direction (up), so only a negative bytePOV leads on to the button
        // check.
        if (bytePOV >= 0) {
            return joystick->joyIsPOVStatus(joyID, bytePOV);
        }
        return byteVal >= 0 && joystick->joyIsButtonStatus(joyID, byteVal);
    }

    std::unique_ptr<SdlJoystickDriver> driver;
    std::unique_ptr<cls_joystick> joystick;
    std::vector<std::unique_ptr<VirtualJoystick>> joysticks;
    std::int16_t installed = 0;
    std::optional<std::vector<std::int32_t>> initial;
    std::int16_t pressedBtns = 0;
};

TEST_F(SdlJoystickTest, NoJoystickDetectsNothing) {
    startDetection();
    EXPECT_EQ(installed, 0);
    EXPECT_EQ(initial, std::nullopt);
    EXPECT_EQ(detect(), "");
}

TEST_F(SdlJoystickTest, ButtonsReadAsMaskAndCount) {
    VirtualJoystick& pad = attach();
    startDetection();
    EXPECT_EQ(installed, 1);
    pad.press(2);
    pad.press(5);
    // Buttons are numbered from 1 in the string, and pressedBtns receives how many are down, not a
    // mask.
    EXPECT_EQ(detect(), "JOY0 BTN 2+5");
    EXPECT_EQ(pressedBtns, 2);

    JOYINFOEX info;
    ASSERT_EQ(driver->joyGetPosEx(0, info), JOYERR_NOERROR);
    // Button n is bit n-1: button 2 gives 0b00010 and button 5 gives 0b10000, together 0b10010.
    EXPECT_EQ(info.dwButtons, 0b10010u);
    EXPECT_EQ(info.dwButtonNumber, 2u);
    EXPECT_EQ(info.dwPOV, JOY_POVCENTERED);
}

TEST_F(SdlJoystickTest, HatDirectionsGiveDegrees) {
    // Degrees run clockwise from up in steps of 45. The centred row yields an empty string because
    // the hat was also centred when detection started.
    const struct {
        Uint8 hat;
        const char* expected;
    } rows[] = {{SDL_HAT_UP, "JOY0 HAT 0"},     {SDL_HAT_RIGHTUP, "JOY0 HAT 45"},
                {SDL_HAT_RIGHT, "JOY0 HAT 90"}, {SDL_HAT_RIGHTDOWN, "JOY0 HAT 135"},
                {SDL_HAT_DOWN, "JOY0 HAT 180"}, {SDL_HAT_LEFTDOWN, "JOY0 HAT 225"},
                {SDL_HAT_LEFT, "JOY0 HAT 270"}, {SDL_HAT_LEFTUP, "JOY0 HAT 315"},
                {SDL_HAT_CENTERED, ""}};
    VirtualJoystick& pad = attach();
    startDetection();
    for (const auto& row : rows) {
        pad.hat(row.hat);
        EXPECT_EQ(detect(), row.expected) << "SDL hat value " << int{row.hat};
    }
}

TEST_F(SdlJoystickTest, HatHeldAtStartThenReleased) {
    VirtualJoystick& pad = attach();
    pad.hat(SDL_HAT_LEFT);
    startDetection();
    // A hat that has not moved since the snapshot is not reported, even though it is off centre.
    EXPECT_EQ(detect(), "");
    pad.hat(SDL_HAT_CENTERED);
    // Returning to centre differs from the snapshot, so it is reported: the centred value 65535,
    // in hundredths of a degree, prints as 655.35.
    EXPECT_EQ(detect(), "JOY0 HAT 655.35");
}

TEST_F(SdlJoystickTest, LaterJoystickWins) {
    VirtualJoystick& first = attach();
    VirtualJoystick& second = attach();
    startDetection();
    EXPECT_EQ(installed, 2);
    first.press(1);
    first.press(2);
    second.press(3);
    EXPECT_EQ(detect(), "JOY1 BTN 3");
    // The count belongs to the joystick that was reported: 1 for the second one, not 3 for both.
    EXPECT_EQ(pressedBtns, 1);
}

// What the activation dialog shows while the user presses and lets go: it takes a report when
// it follows a moment with nothing held, or when at least as many buttons are down as in the
// report it shows; so letting go of buttons one at a time keeps the largest combination.
TEST_F(SdlJoystickTest, ReleasingButtonsKeepsTheLargestCombinationShown) {
    VirtualJoystick& pad = attach();
    startDetection();
    const struct {
        void (VirtualJoystick::*change)(int);
        int button;
        const char* reported;
        std::int16_t pressed;
        const char* shown;
    } steps[] = {
        {&VirtualJoystick::press, 1, "JOY0 BTN 1", 1, "JOY0 BTN 1"},
        {&VirtualJoystick::press, 2, "JOY0 BTN 1+2", 2, "JOY0 BTN 1+2"},
        {&VirtualJoystick::release, 2, "JOY0 BTN 1", 1, "JOY0 BTN 1+2"},
        {&VirtualJoystick::release, 1, "", 1, "JOY0 BTN 1+2"},
        {&VirtualJoystick::press, 4, "JOY0 BTN 4", 1, "JOY0 BTN 4"},
    };
    std::string shown;
    // Set once a report comes back empty, so that the next press replaces the shown text even if
    // it has fewer buttons.
    bool fresh = false;
    std::int16_t last = 0;
    for (const auto& step : steps) {
        (pad.*step.change)(step.button);
        const std::string reported = detect();
        // Emptiness is judged by the string, since an empty report leaves pressedBtns at its
        // previous value, as the fourth step expects. In the last step the count 1 is below the
        // stored 2, so button 4 is shown only because fresh is set.
        if (reported.empty()) {
            fresh = true;
        } else if (fresh || pressedBtns >= last) {
            shown = reported;
            fresh = false;
            last = pressedBtns;
        }
        EXPECT_EQ(reported, step.reported) << "button " << step.button;
        EXPECT_EQ(pressedBtns, step.pressed) << "button " << step.button;
        EXPECT_EQ(shown, step.shown) << "button " << step.button;
    }
}

TEST_F(SdlJoystickTest, HatMatchesOnlyItsExactDirection) {
    const struct {
        Uint8 hat;
        bool expected;
    } rows[] = {{SDL_HAT_RIGHT, true},
                {SDL_HAT_RIGHTUP, false},
                {SDL_HAT_RIGHTDOWN, false},
                {SDL_HAT_CENTERED, false}};
    VirtualJoystick& pad = attach();
    for (const auto& row : rows) {
        pad.hat(row.hat);
        // The neighbouring diagonals, 45 and 135 degrees, must not count as 90.
        EXPECT_EQ(held("JOY0 HAT 90"), row.expected) << "SDL hat value " << int{row.hat};
    }
}

TEST_F(SdlJoystickTest, ButtonCombinationHeldWithExtraButtons) {
    VirtualJoystick& pad = attach();
    pad.press(1);
    EXPECT_FALSE(held("JOY0 BTN 1+3"));
    pad.press(3);
    EXPECT_TRUE(held("JOY0 BTN 1+3"));
    pad.press(2);
    // Extra buttons do not break a match: with 1, 2 and 3 down, the combination 1+3 is still held.
    EXPECT_TRUE(held("JOY0 BTN 1+3"));
}

TEST_F(SdlJoystickTest, DetachedJoystickIsNeverHeld) {
    VirtualJoystick& pad = attach();
    pad.press(1);
    pad.hat(SDL_HAT_RIGHT);
    // Both inputs must read as held first, otherwise the false results after detaching would prove
    // nothing.
    ASSERT_TRUE(held("JOY0 BTN 1"));
    ASSERT_TRUE(held("JOY0 HAT 90"));

    pad.detach();
    JOYINFOEX info;
    EXPECT_EQ(driver->joyGetPosEx(0, info), JOYERR_UNPLUGGED);
    EXPECT_FALSE(held("JOY0 BTN 1"));
    EXPECT_FALSE(held("JOY0 HAT 90"));
    EXPECT_EQ(joystick->countInstalledJoys(), 0);
}

TEST_F(SdlJoystickTest, IdsStayWhileTheirDeviceStaysAttached) {
    VirtualJoystick& first = attach();
    VirtualJoystick& second = attach();
    second.press(7);
    ASSERT_TRUE(held("JOY1 BTN 7"));

    // SDL's device indexes shift down here; the id of the joystick that stays must not.
    first.detach();
    // The remaining joystick moves from SDL index 1 to 0 but must still answer as JOY1.
    EXPECT_TRUE(held("JOY1 BTN 7"));
    JOYINFOEX info;
    EXPECT_EQ(driver->joyGetPosEx(0, info), JOYERR_UNPLUGGED);

    // A joystick plugged in now takes the free id.
    VirtualJoystick& third = attach();
    third.press(2);
    EXPECT_TRUE(held("JOY0 BTN 2"));
    EXPECT_TRUE(held("JOY1 BTN 7"));
    // Button 7 is down only on JOY1, so this shows that the reused id reads the new device.
    EXPECT_FALSE(held("JOY0 BTN 7"));
}

TEST_F(SdlJoystickTest, JoystickWithoutHatReadsCentred) {
    VirtualJoystick& pad = attach(4, 0);
    pad.press(4);
    JOYINFOEX info;
    ASSERT_EQ(driver->joyGetPosEx(0, info), JOYERR_NOERROR);
    EXPECT_EQ(info.dwPOV, JOY_POVCENTERED);
    // Button 4 alone is bit 3.
    EXPECT_EQ(info.dwButtons, 0b1000u);
}

TEST_F(SdlJoystickTest, ButtonsBeyondTheMaskAreLeftOut) {
    VirtualJoystick& pad = attach(40, 1);
    pad.press(32);
    pad.press(33);
    JOYINFOEX info;
    ASSERT_EQ(driver->joyGetPosEx(0, info), JOYERR_NOERROR);
    // Button 32 takes the top bit, 31; button 33 has no bit left in the 32-bit mask.
    EXPECT_EQ(info.dwButtons, 0x80000000u);
    EXPECT_EQ(info.dwButtonNumber, 1u);  // the count agrees with the mask
}

// The driver reads states directly; SDL must neither queue an event per change for nobody to
// take, nor take over Ctrl+C and kill from the program.
TEST_F(SdlJoystickTest, LeavesTheEventQueueAndSignalsAlone) {
    VirtualJoystick& pad = attach();
    // Each round changes the button state, so 50 changes would leave events behind if they were
    // being queued.
    for (int round = 0; round < 50; ++round) {
        (round % 2 == 0) ? pad.press(1) : pad.release(1);
        held("JOY0 BTN 1");
    }
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);

    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        // With a null new action the call only reads the current handler.
        sigaction(signal, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << "signal " << signal;
    }
}

TEST(SdlJoystickDriverLifetime, OwnsTheJoystickSubsystem) {
    // Only meaningful if the subsystem starts out off, so that the driver's constructor and
    // destructor account for both changes below.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
    {
        SdlJoystickDriver driver;
        ASSERT_TRUE(driver.initialized()) << SDL_GetError();
        EXPECT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
}

}  // namespace
}  // namespace kelvora
