// The activation test (key combinations, mouse buttons, joystick inputs) and the listening poll
// over the four activation modes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "activation/ActivationInput.h"
#include "activation/ActivationMonitor.h"
#include "activation/cls_joystick.h"
#include "model/cls_command.h"
#include "platform/fake/FakeJoystickDriver.h"
#include "platform/fake/FakeKeyState.h"
#include "platform/fake/FakeKeyboardLayout.h"

namespace kelvora {
namespace {

/// What the user does with the input devices before one poll.
struct Inputs {
    std::vector<int> keys{};              ///< keys and mouse buttons down
    std::vector<int> buttons{};           ///< joystick 0 buttons down
    // Centred, not 0, stands for a hat at rest. 0 is itself a direction, so a row that leaves the
    // hat out must not count as holding "JOY0 HAT 0".
    std::uint32_t pov = JOY_POVCENTERED;  ///< joystick 0 hat
    bool joystickAttached = true;
};

// The real joystick and activation classes on top of fake devices. Members are initialised in the
// order they are declared, so the fakes must stay above the joystick and the input that are built
// from them.
class Devices {
public:
    // Sets a complete state, not a change to the last one: the keys go up first and the joystick
    // gets a whole new reading, so what a poll does not list is no longer held.
    void apply(const Inputs& inputs) {
        keys.releaseAll();
        for (int key : inputs.keys) {
            keys.setDown(key, true);
        }
        if (inputs.joystickAttached) {
            JOYINFOEX reading;
            for (int button : inputs.buttons) {
                // Buttons are numbered from 1, so button n sets bit n - 1: {1, 3} gives 1 + 4 = 5
                // and a count of 2. A number outside 1..32 would make the shift undefined.
                reading.dwButtons |= 1u << (button - 1);
                ++reading.dwButtonNumber;
            }
            reading.dwPOV = inputs.pov;
            joysticks.setReading(0, reading);
        } else {
            // Buttons and hat are ignored here, so a row can give the right direction on an
            // unplugged joystick and still expect false.
            joysticks.unplug(0);
        }
    }

    FakeKeyState keys;
    FakeKeyboardLayout layout;
    FakeJoystickDriver joysticks;
    cls_joystick joystick{joysticks};
    ActivationInput input{keys, layout, joystick};
};

std::optional<KeyRecord> inputNamed(const std::string& keyCombination) {
    return parseKeyString(keyCombination);
}

TEST(IsPressedActivation, ReadsKeysButtonsAndJoysticks) {
    struct Row {
        std::string input;
        Inputs inputs;
        bool held;
    };
    // For keys the modifiers must match as a set, so one too many fails just as one missing does,
    // while other keys are ignored. A hat must match exactly: 4500 and 13500, on either side of
    // 9000, both fail. Joystick buttons only need the asked ones down.
    const Row rows[] = {
        {"{F12}", {.keys = {0x7B}}, true},
        {"{F12}", {}, false},
        {"{F12}", {.keys = {0x7B, VK_SHIFT}}, false},  // no modifier asked, Shift down
        {"Ctrl + {F1}", {.keys = {VK_CONTROL, 0x70}}, true},
        {"Ctrl + {F1}", {.keys = {VK_CONTROL, VK_SHIFT, 0x70}}, false},
        {"Ctrl + {F1}", {.keys = {0x70}}, false},
        {"Ctrl + {F1}", {.keys = {VK_CONTROL}}, false},
        {"Shift + Ctrl + Alt + q", {.keys = {VK_SHIFT, VK_CONTROL, VK_MENU, 'Q'}}, true},
        {"Shift + Ctrl + Alt + q", {.keys = {VK_SHIFT, VK_MENU, 'Q'}}, false},
        {"q", {.keys = {'Q', 'W'}}, true},  // other keys may be down
        // Modifiers alone: held exactly while that set of modifiers is down.
        {"Shift + ", {.keys = {VK_SHIFT}}, true},
        {"Shift + ", {.keys = {VK_SHIFT, 'W'}}, true},
        {"Shift + ", {.keys = {VK_SHIFT, VK_CONTROL}}, false},
        {"Shift + ", {}, false},
        // A character that needs Shift on this layout is held by its key.
        {"A", {.keys = {'A'}}, true},
        {"A", {.keys = {'A', VK_SHIFT}}, false},
        {"\xC3\xA9", {.keys = {0xE9}}, false},  // no key types it
        {"MOUSE LEFT", {.keys = {VK_LBUTTON}}, true},
        {"MOUSE MIDDLE", {.keys = {VK_MBUTTON}}, true},
        {"MOUSE RIGHT", {.keys = {VK_RBUTTON}}, true},
        {"MOUSE RIGHT", {.keys = {VK_LBUTTON}}, false},
        {"MOUSE4", {.keys = {VK_XBUTTON1}}, true},
        {"MOUSE5", {.keys = {VK_XBUTTON2}}, true},
        {"MOUSE RIGHT", {.keys = {VK_RBUTTON, VK_SHIFT}}, true},  // buttons ignore modifiers
        {"MOUSE WHEELUP", {.keys = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}}, false},
        {"MOUSE6", {.keys = {VK_XBUTTON1, VK_XBUTTON2}}, false},
        {"JOY0 HAT 90", {.pov = 9000}, true},
        {"JOY0 HAT 90", {.pov = 4500}, false},
        {"JOY0 HAT 90", {.pov = 13500}, false},
        {"JOY0 HAT 90", {.pov = 9000, .joystickAttached = false}, false},
        {"JOY0 HAT 0", {.pov = 0}, true},
        {"JOY0 HAT 0", {}, false},
        {"JOY0 BTN 1+3", {.buttons = {1, 3}}, true},
        {"JOY0 BTN 1+3", {.buttons = {1, 2, 3}}, true},
        {"JOY0 BTN 1+3", {.buttons = {1}}, false},
        {"JOY1 BTN 1", {.buttons = {1}}, false},  // joystick 1 is not attached
        {"JOY0 AXIS 1", {.buttons = {1}, .pov = 0}, false},
    };
    for (const Row& row : rows) {
        // New devices for each row, so no row depends on what an earlier one left plugged in or
        // held.
        Devices devices;
        devices.apply(row.inputs);
        EXPECT_EQ(devices.input.isPressedActivation(inputNamed(row.input)), row.held) << row.input;
    }
}

// With no activation input set the answer is false even while modifiers and a mouse button are
// down.
TEST(IsPressedActivation, NoInputIsNeverHeld) {
    Devices devices;
    devices.apply({.keys = {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LBUTTON}});
    EXPECT_FALSE(devices.input.isPressedActivation(std::nullopt));
}

/// The activation settings as the recogniser holds them.
class TestActivation : public ActivationSource {
public:
    explicit TestActivation(ActivationInput& input) : input_(input) {}
    // Fixed at 0 while the tests set the mode in the model. The tests still expect modes 1 to 3 to
    // work, so the poll has to take the mode from the model.
    std::uint8_t activationType() const override { return 0; }
    const std::optional<KeyRecord>& activationKey() const override { return key; }
    // Reads the devices anew on each call, so a key set by use() or a state set by apply() counts
    // from the next poll.
    bool isPressedActivation() override { return input_.isPressedActivation(key); }

    std::optional<KeyRecord> key;

private:
    ActivationInput& input_;
};

/// Records what the poll asks of the recogniser and the window.
class ListeningLog : public RecognitionControl, public ListeningIndicator {
public:
    void PauseRecognition() override { calls.push_back("pause"); }
    void ResumeRecognition() override { calls.push_back("resume"); }
    void showListening(bool listening) override {
        calls.push_back(listening ? "picture on" : "picture off");
    }
    // One list for both interfaces, so a test can check the order of recogniser calls and picture
    // calls against each other.
    std::vector<std::string> calls;
};

class MonitorTest : public ::testing::Test {
protected:
    // Puts the input in both places that hold it, the model and the activation source, so that
    // they agree; the mode goes to the model alone. The monitor is not touched, so the mode's
    // starting state needs a setInitialListening() call afterwards.
    void use(std::uint8_t type, const std::string& input) {
        model.vActivationType = type;
        model.vActivationKey = parseKeyString(input);
        activation.key = model.vActivationKey;
    }

    Devices devices;
    cls_command model;
    TestActivation activation{devices.input};
    ListeningLog log;
    // The log is passed twice, once as the recogniser and once as the window. The monitor is built
    // from the members above it, so it stays last.
    ActivationMonitor monitor{model, activation, log, log};
};

struct PollRow {
    const char* what;
    std::uint8_t type;
    std::string input;
    bool listeningAtStart;
    std::vector<std::pair<Inputs, bool>> polls;  ///< inputs before each tick, listening after it
};

TEST_F(MonitorTest, ListeningFollowsTheModeAndTheInput) {
    const Inputs none;
    const Inputs f12{.keys = {0x7B}};
    // In the toggle row, three polls with F12 down only arm the toggle. The poll that sees the
    // release turns listening on and disarms, so the next idle poll changes nothing. The second
    // press leaves listening on, and its release turns it off.
    const PollRow rows[] = {
        {"always active never changes", 0, "{F12}", true, {{f12, true}, {none, true}}},
        {"push to activate",
         1,
         "{F12}",
         false,
         {{none, false}, {f12, true}, {f12, true}, {none, false}}},
        {"push to activate, exact modifiers",
         1,
         "Ctrl + {F1}",
         false,
         {{{.keys = {VK_CONTROL, 0x70}}, true},
          {{.keys = {VK_CONTROL, VK_SHIFT, 0x70}}, false},
          {{.keys = {VK_CONTROL, 0x70}}, true}}},
        {"push to deactivate with a mouse button",
         2,
         "MOUSE RIGHT",
         true,
         {{none, true}, {{.keys = {VK_RBUTTON}}, false}, {none, true}}},
        {"push to toggle flips once, at the release",
         3,
         "{F12}",
         false,
         {{f12, false},
          {f12, false},
          {f12, false},
          {none, true},
          {none, true},
          {f12, true},
          {none, false}}},
        {"push to activate on a hat direction",
         1,
         "JOY0 HAT 90",
         false,
         {{{.pov = 9000}, true},
          {{.pov = 4500}, false},
          {{.pov = 9000}, true},
          {{.pov = 13500}, false},
          {{.pov = 9000, .joystickAttached = false}, false}}},
        {"push to activate on joystick buttons",
         1,
         "JOY0 BTN 1+3",
         false,
         {{{.buttons = {1, 3}}, true}, {{.buttons = {3}}, false}}},
    };
    for (const PollRow& row : rows) {
        SCOPED_TRACE(row.what);
        use(row.type, row.input);
        // The rows share one monitor. Clearing both flags keeps the end of one row, such as
        // listening still on, from passing for the starting state of the next.
        monitor.vListening = false;
        monitor.vToggleArmed = false;
        // Gives listening its value before any poll: on for modes 0 and 2, off for modes 1 and 3.
        monitor.setInitialListening();
        EXPECT_EQ(monitor.vListening, row.listeningAtStart);
        int poll = 0;
        for (const auto& [inputs, listening] : row.polls) {
            devices.apply(inputs);
            monitor.tick();
            EXPECT_EQ(monitor.vListening, listening) << "after poll " << poll;
            ++poll;
        }
    }
}

// Each switch calls the recogniser first and the picture second. Comparing the whole list also
// rules out extra calls.
TEST_F(MonitorTest, SetListeningSwitchesRecognitionAndPictures) {
    monitor.setListening(true);
    monitor.setListening(false);
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"resume", "picture on", "pause", "picture off"}));
}

// Five polls give six calls. The first pair belongs to the starting state, the second to the press
// at poll two, the third to the release at poll four. Polls three and five repeat the state before
// them and add nothing.
TEST_F(MonitorTest, PushToActivateCallsOnlyOnChanges) {
    use(1, "{F12}");
    monitor.setInitialListening();
    for (const bool held : {false, true, true, false, false}) {
        devices.apply(held ? Inputs{.keys = {0x7B}} : Inputs{});
        monitor.tick();
    }
    EXPECT_EQ(log.calls, (std::vector<std::string>{"pause", "picture off", "resume", "picture on",
                                                   "pause", "picture off"}));
}

// There is no setInitialListening() here, so the first poll itself turns listening on. The second
// finds it on and calls nothing.
TEST_F(MonitorTest, AlwaysActiveNeverReadsTheInput) {
    use(0, "MOUSE LEFT");
    monitor.tick();
    monitor.tick();
    EXPECT_TRUE(monitor.vListening);
    EXPECT_EQ(devices.keys.readCount(), 0);
    EXPECT_EQ(devices.joysticks.readCount(), 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"resume", "picture on"}));
}

// Neither the start, a press nor a release has an effect, and the keys are not even read.
TEST_F(MonitorTest, TypeOutsideTheFourModesDoesNothing) {
    use(4, "{F12}");
    monitor.setInitialListening();
    devices.apply({.keys = {0x7B}});
    monitor.tick();
    devices.apply({});
    monitor.tick();
    EXPECT_FALSE(monitor.vListening);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(devices.keys.readCount(), 0);
}

// The poll with F12 down arms the toggle. If windowActivated() left it armed, the poll after the
// release would turn listening on.
TEST_F(MonitorTest, WindowActivationDisarmsTheToggle) {
    use(3, "{F12}");
    monitor.setInitialListening();
    devices.apply({.keys = {0x7B}});
    monitor.tick();
    EXPECT_TRUE(monitor.vToggleArmed);
    monitor.windowActivated();
    devices.apply({});
    monitor.tick();
    EXPECT_FALSE(monitor.vListening);
}

TEST_F(MonitorTest, ModeChangeTakesEffectAtTheNextPoll) {
    use(1, "{F12}");
    monitor.setInitialListening();
    // Drops the calls made for the starting state, so the list at the end holds only those of the
    // poll.
    log.calls.clear();
    model.vActivationType = 2;  // the options panel writes the model directly
    EXPECT_TRUE(log.calls.empty());
    // F12 is up, which means not listening in mode 1 but listening in mode 2, so this poll
    // switches on without any key press.
    monitor.tick();
    EXPECT_TRUE(monitor.vListening);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"resume", "picture on"}));
}

}  // namespace
}  // namespace kelvora
