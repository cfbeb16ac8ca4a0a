// Push to activate on X: the user holds the activation combination on the keyboard while a
// recognised command plays through XTEST, and a second client (the game, with the keyboard
// focus) records what it receives - key, modifier state and text.
//
// The user's keyboard is the server's own keyboard device (a slave of the core keyboard beside
// the XTEST keyboard), driven with XTestFakeDeviceKeyEvent as a real key press would drive it.
// (A master made with `xinput create-master` does not model this: its keyboard has a focus and
// a modifier state of its own, and its XTEST keyboard cannot be attached to the core master.)
//
// What the server does, measured on Xvfb (xorg-server 21.1):
// - An XTEST release of a key that another keyboard holds is not dropped: the core keyboard
//   passes it on and its state, which every client sees, no longer has the key down, while the
//   keyboard holding it still reports it down. So the played keys carry no held modifier.
// - After that release XQueryKeymap reports the key up although the user still holds it, so a
//   key state taken from it alone ends push-to-activate listening after every command played.
// - A key pressed again through XTEST stays down on the XTEST keyboard after the user lets go
//   of it on their keyboard; the next XTEST press of that key counts as key repeat, which the
//   server drops for modifiers: a later "Ctrl + c" arrives as a plain "c".

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "activation/ActivationInput.h"
#include "activation/cls_joystick.h"
#include "input/ActionPlayer.h"
#include "input/ActivationSource.h"
#include "model/KeyRecord.h"
#include "platform/SteadyClock.h"
#include "platform/fake/FakeJoystickDriver.h"
#include "platform/x11/X11InputInjector.h"
#include "platform/x11/X11KeyState.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "x11/X11Fixture.h"

namespace kelvora::test {
namespace {

using ::testing::ElementsAre;

/// A client with a window that has the keyboard focus, recording the key events it gets the
/// way a game reads them: keysym, the modifier state of the event and the text it types.
class FocusedClient {
public:
    struct Key {
        bool press;
        std::string keysym;
        unsigned state;
        std::string text;
    };

    FocusedClient() {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            return;
        }
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        XEvent event;
        do {
            XNextEvent(display_, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
    }
    ~FocusedClient() {
        if (display_ != nullptr) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }
    FocusedClient(const FocusedClient&) = delete;
    FocusedClient& operator=(const FocusedClient&) = delete;

    bool ok() const { return display_ != nullptr; }

    /// The key events received since the last call.
    std::vector<Key> received() {
        XSync(display_, False);
        std::vector<Key> keys;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != KeyPress && event.type != KeyRelease) {
                continue;
            }
            char text[8] = {};
            KeySym keysym = NoSymbol;
            const int length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
            const char* name = XKeysymToString(keysym);
            keys.push_back({event.type == KeyPress, name != nullptr ? name : "?",
                            event.xkey.state & (ShiftMask | ControlMask | Mod1Mask),
                            std::string(text, static_cast<std::size_t>(std::max(length, 0)))});
        }
        return keys;
    }

    /// "press a", "press a +ctrl", "release q" ... with the text a press types when it is a
    /// control character ("press c +ctrl ^C").
    static std::vector<std::string> describe(const std::vector<Key>& keys, bool pressesOnly) {
        std::vector<std::string> lines;
        for (const Key& key : keys) {
            if (pressesOnly && !key.press) {
                continue;
            }
            std::string line = (key.press ? "press " : "release ") + key.keysym;
            if (key.state & ShiftMask) {
                line += " +shift";
            }
            if (key.state & ControlMask) {
                line += " +ctrl";
            }
            if (key.state & Mod1Mask) {
                line += " +alt";
            }
            lines.push_back(line);
        }
        return lines;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

/// The steady clock, running something once at the start of a chosen pause: what the user
/// does while a command plays.
class ClockWithAction : public Clock {
public:
    Duration now() override { return clock_.now(); }
    bool sleepUntil(Duration deadline) override {
        countPause();
        return clock_.sleepUntil(deadline);
    }
    bool sleepUntil(Duration deadline, const std::atomic<bool>& interrupted) override {
        countPause();
        return clock_.sleepUntil(deadline, interrupted);
    }
    void wake() override { clock_.wake(); }
    void at(int pause, std::function<void()> action) {
        pauses_ = 0;
        atPause_ = pause;
        action_ = std::move(action);
    }

private:
    void countPause() {
        if (++pauses_ == atPause_ && action_) {
            action_();
        }
    }

    SteadyClock clock_;
    int pauses_ = 0;
    int atPause_ = 0;
    std::function<void()> action_;
};

/// Push to activate with a keyboard activation input, held or not as the X server says.
class PushToActivate : public ActivationSource {
public:
    PushToActivate(ActivationInput& input, const std::string& combination)
        : input_(input), key_(parseKeyString(combination)) {}
    std::uint8_t activationType() const override { return 1; }
    const std::optional<KeyRecord>& activationKey() const override { return key_; }
    bool isPressedActivation() override { return input_.isPressedActivation(key_); }

private:
    ActivationInput& input_;
    std::optional<KeyRecord> key_;
};

class HeldActivationKeyTest : public X11Fixture {
protected:
    void SetUp() override {
        X11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        client_ = std::make_unique<FocusedClient>();
        ASSERT_TRUE(client_->ok());
        layout_ = std::make_unique<X11KeyboardLayout>(*display_);
        keyState_ = std::make_unique<X11KeyState>(*display_);
        joystick_ = std::make_unique<cls_joystick>(joysticks_);
        input_ = std::make_unique<ActivationInput>(*keyState_, *layout_, *joystick_);
        source_ = std::make_unique<PushToActivate>(*input_, "Ctrl + q");
        injector_ = std::make_unique<X11InputInjector>(*display_);
        player_ = std::make_unique<ActionPlayer>(*injector_, *layout_, clock_, *source_);
    }
    void TearDown() override {
        player_.reset();
        injector_.reset();
        X11Fixture::TearDown();
    }

    unsigned keycode(KeySym keysym) { return XKeysymToKeycode(display_->display(), keysym); }

    /// The user presses or lets go of Ctrl+Q on their keyboard.
    void userHoldsCtrlQ(bool hold) {
        if (hold) {
            ASSERT_TRUE(recorder_->pressRealKey(keycode(XK_Control_L), true));
            ASSERT_TRUE(recorder_->pressRealKey(keycode(XK_q), true));
        } else {
            ASSERT_TRUE(recorder_->pressRealKey(keycode(XK_q), false));
            ASSERT_TRUE(recorder_->pressRealKey(keycode(XK_Control_L), false));
        }
        display_->sync();
    }

    /// Plays one record as a recognised command does.
    void play(const std::string& combination) {
        player_->beginSequence();
        ASSERT_TRUE(player_->playKeystroke(parseKeyString(combination)));
        display_->sync();
    }

    std::vector<std::string> pressesReceived() {
        return FocusedClient::describe(client_->received(), true);
    }

    ClockWithAction clock_;
    FakeJoystickDriver joysticks_;
    std::unique_ptr<FocusedClient> client_;
    std::unique_ptr<X11KeyboardLayout> layout_;
    std::unique_ptr<X11KeyState> keyState_;
    std::unique_ptr<cls_joystick> joystick_;
    std::unique_ptr<ActivationInput> input_;
    std::unique_ptr<PushToActivate> source_;
    std::unique_ptr<X11InputInjector> injector_;
    std::unique_ptr<ActionPlayer> player_;
};

TEST_F(HeldActivationKeyTest, PlayedKeysCarryNoHeldModifierAndListeningGoesOn) {
    userHoldsCtrlQ(true);
    EXPECT_THAT(pressesReceived(), ElementsAre("press Control_L", "press q +ctrl"));
    ASSERT_TRUE(source_->isPressedActivation());

    play("a");
    // The game gets "a", not Ctrl+A; then the held combination is put back, key first.
    EXPECT_THAT(pressesReceived(), ElementsAre("press a", "press q", "press Control_L"));
    // The user still holds Ctrl+Q: the activation input still reads as held.
    EXPECT_TRUE(source_->isPressedActivation());

    // A record that uses Ctrl itself keeps it; only Q is let go of around it. (Ctrl is down
    // already, put back after the last record, so pressing it again passes nothing on.)
    play("Ctrl + c");
    EXPECT_THAT(pressesReceived(), ElementsAre("press c +ctrl", "press q", "press Control_L"));
    EXPECT_TRUE(source_->isPressedActivation());

    userHoldsCtrlQ(false);
    client_->received();
    EXPECT_FALSE(source_->isPressedActivation());
    EXPECT_TRUE(keysDown().empty());
}

TEST_F(HeldActivationKeyTest, KeysPutBackForTheUserDoNotSwallowLaterModifiers) {
    userHoldsCtrlQ(true);
    play("a");
    userHoldsCtrlQ(false);
    client_->received();
    ASSERT_FALSE(source_->isPressedActivation());

    // Not listening any more, a command played later (from the list's test, or a recognition
    // queued before the release) presses Ctrl itself: it must reach the game.
    play("Ctrl + c");
    const auto keys = client_->received();
    EXPECT_THAT(FocusedClient::describe(keys, true),
                ElementsAre("press Control_L", "press c +ctrl"));
    EXPECT_TRUE(keysDown().empty());
}

TEST_F(HeldActivationKeyTest, LettingGoWhileACommandPlaysPutsNothingBack) {
    userHoldsCtrlQ(true);
    client_->received();
    // Pauses of "a": the wait before the record starts, then the hold. The user lets go while
    // the key is held down.
    clock_.at(2, [this] { userHoldsCtrlQ(false); });
    play("a");
    EXPECT_THAT(FocusedClient::describe(client_->received(), false),
                ElementsAre("release Control_L +ctrl", "release q", "press a", "release a"));
    EXPECT_FALSE(source_->isPressedActivation());
    EXPECT_TRUE(keysDown().empty());
    // Nothing of the activation input is held for the user afterwards.
    play("b");
    EXPECT_THAT(pressesReceived(), ElementsAre("press b"));
}

TEST_F(HeldActivationKeyTest, WithoutTheActivationKeyHeldNothingIsPutBack) {
    play("a");
    EXPECT_THAT(pressesReceived(), ElementsAre("press a"));
    EXPECT_TRUE(keysDown().empty());
}

}  // namespace
}  // namespace kelvora::test
