// The activation input dialog's joystick detection over the real SDL driver, with SDL's
// virtual joysticks: no device and no display needed.

#include <memory>
#include <vector>

#include "platform/sdl/SdlJoystickDriver.h"
#include "support/VirtualJoystick.h"
#include "test_changeactivation_fixture.h"

namespace kelvora::testing {
namespace {

using test::VirtualJoystick;

/// The SDL driver, counting its reads so a test can wait for detection passes.
class CountingJoystickDriver : public JoystickDriver {
public:
    explicit CountingJoystickDriver(JoystickDriver& driver) : driver_(driver) {}
    std::uint32_t joyGetNumDevs() override { return driver_.joyGetNumDevs(); }
    // The count goes up before the call is forwarded, so a read that reports an error counts as a
    // pass too. Queries for the number of devices are not counted.
    std::uint32_t joyGetPosEx(std::uint32_t id, JOYINFOEX& info) override {
        ++reads_;
        return driver_.joyGetPosEx(id, info);
    }
    int readCount() const { return reads_; }

private:
    // Not owned: the wrapped driver has to outlive this object, which TearDown ensures by
    // resetting counting_ before sdl_.
    JoystickDriver& driver_;
    int reads_ = 0;
};

class ChangeActivationSdlTest : public ChangeActivationFixture<CountingJoystickDriver> {
protected:
    void SetUp() override {
        ChangeActivationFixture::SetUp();
        sdl_ = std::make_unique<SdlJoystickDriver>();
        ASSERT_TRUE(sdl_->initialized()) << SDL_GetError();
        // The tests expect the virtual joystick to be JOY0, an id a real device would already
        // hold. Skipping here leaves counting_ null; the test body does not run, but TearDown
        // still does and copes with the null pointer.
        if (SDL_NumJoysticks() > 0) {
            GTEST_SKIP() << "real joysticks are attached; these tests need a machine without";
        }
        counting_ = std::make_unique<CountingJoystickDriver>(*sdl_);
    }
    void TearDown() override {
        // The joysticks go first, while the driver is still there, and then the wrapper that
        // refers to it.
        pads_.clear();
        counting_.reset();
        sdl_.reset();
    }
    CountingJoystickDriver& joysticks() override { return *counting_; }

    VirtualJoystick& attach() {
        // Held by pointer so that a reference returned earlier stays valid when a later attach()
        // makes the vector grow.
        pads_.push_back(std::make_unique<VirtualJoystick>());
        EXPECT_TRUE(pads_.back()->valid()) << SDL_GetError();
        return *pads_.back();
    }

    /// Waits until the detection display reads `expected` after some more passes.
    Step displayReads(frm_changeactivation& dialog, const std::string& expected) {
        // The count starts when the step is first polled, not when the script is built: begun at
        // 300 reads, it compares the text from read 320 on. This lets a step also show that the
        // text stayed the same after an event.
        Step settled = afterReads(*counting_, 20);
        return [&dialog, expected, settled] {
            return settled() && dialog.lbl_joydetect->text().toStdString() == expected;
        };
    }

    std::unique_ptr<SdlJoystickDriver> sdl_;
    std::unique_ptr<CountingJoystickDriver> counting_;
    std::vector<std::unique_ptr<VirtualJoystick>> pads_;
};

TEST_F(ChangeActivationSdlTest, DetectsButtonsAndHatOfAVirtualJoystick) {
    VirtualJoystick& pad = attach();
    run("", [&](frm_changeactivation& d) {
        d.opt_activation[1]->click();
        // Releasing 5 while 2 is held must leave "2+5" on display, and centring the hat must leave
        // "HAT 90": letting go does not shorten what was detected. Only the next input, here the
        // hat, replaces it.
        runSteps({
            doing([&] { pad.press(2); }),
            displayReads(d, "JOY0 BTN 2"),
            doing([&] { pad.press(5); }),
            displayReads(d, "JOY0 BTN 2+5"),
            doing([&] { pad.release(5); }),
            displayReads(d, "JOY0 BTN 2+5"),
            doing([&] { pad.release(2); }),
            doing([&] { pad.hat(SDL_HAT_RIGHT); }),
            displayReads(d, "JOY0 HAT 90"),
            doing([&] { pad.hat(SDL_HAT_CENTERED); }),
            displayReads(d, "JOY0 HAT 90"),
            doing([&] { emit d.cmd_joy_ok->Click(); }),
        });
        // Returns only once the script has ended the detection, so the script has to be started
        // before it and the label can be checked right after.
        emit d.cmd_joyselect->Click();
        EXPECT_EQ(d.lbl_joy->text(), "JOY0 HAT 90");
        emit d.cmd_ok->Click();
    });
    EXPECT_FALSE(fields_.Cancelled);
    EXPECT_EQ(fields_.selectedAction, "JOY0 HAT 90");
}

TEST_F(ChangeActivationSdlTest, AJoystickUnpluggedAndPluggedBackDuringDetection) {
    VirtualJoystick& pad = attach();
    run("JOY0 BTN 4", [&](frm_changeactivation& d) {
        const auto state = [&d] { return d.lbl_joystate->text().toStdString(); };
        runSteps({
            doing([&] { pad.press(1); }),
            displayReads(d, "JOY0 BTN 1"),
            doing([&] { pad.detach(); }),
            [&] { return state().find("unplugged") != std::string::npos; },
            displayReads(d, "JOY0 BTN 1"),
            // Plugged back in, it takes the free id 0 again and is detected as before.
            doing([&] {
                EXPECT_TRUE(d.detecting());
                // The detached joystick stays in pads_ and the new one is added behind it, so the
                // second unplugging goes through pads_.back() and not `pad`.
                attach().press(3);
            }),
            [&] { return state().empty(); },
            displayReads(d, "JOY0 BTN 3"),
            doing([&] { pads_.back()->detach(); }),
            [&] { return state().find("unplugged") != std::string::npos; },
            doing([&] { emit d.cmd_joy_cancel->Click(); }),
        });
        emit d.cmd_joyselect->Click();
        EXPECT_FALSE(d.detecting());
        // Cancelling keeps the input the dialog was opened with, although buttons 1 and 3 were
        // detected meanwhile.
        EXPECT_EQ(d.lbl_joy->text(), "JOY0 BTN 4");
        emit d.cmd_ok->Click();
    });
    EXPECT_EQ(fields_.selectedAction, "JOY0 BTN 4");
}

TEST_F(ChangeActivationSdlTest, ClosingTheDialogDuringDetectionStopsReading) {
    VirtualJoystick& pad = attach();
    run("", [&](frm_changeactivation& d) {
        d.opt_activation[1]->click();
        runSteps({doing([&] { pad.press(7); }), displayReads(d, "JOY0 BTN 7"),
                  doing([&] { d.close(); })});
        emit d.cmd_joyselect->Click();
        EXPECT_FALSE(d.isVisible());
    });
    // run() has already destroyed the dialog, while counting_ lives until TearDown. The condition
    // below never holds, so the wait runs its full length and any read still being made would
    // raise the count.
    const int reads = counting_->readCount();
    processUntil([] { return false; }, 50);
    EXPECT_EQ(counting_->readCount(), reads);
    EXPECT_TRUE(fields_.Cancelled);
}

}  // namespace
}  // namespace kelvora::testing
