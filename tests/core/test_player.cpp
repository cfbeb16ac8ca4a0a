// The action player on the recording injector and the virtual clock: each record's events,
// codes, flags and times.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "activation/ActivationInput.h"
#include "activation/cls_joystick.h"
#include "input/ActionPlayer.h"
#include "platform/fake/FakeInputRecorder.h"
#include "platform/fake/FakeJoystickDriver.h"
#include "platform/fake/FakeKeyState.h"
#include "platform/fake/FakeKeyboardLayout.h"

namespace kelvora {
namespace {

using Trace = std::vector<std::string>;
using std::chrono::milliseconds;

// One table row's input in plain values. The rows fill it with designated initialisers, which have
// to follow the order of these fields, so moving a field breaks the rows that name it. A field
// left out keeps its default: no hold, no delay, one repeat and no modifiers.
struct Keystroke {
    std::string key{};
    std::int64_t hold = 0;
    std::int64_t delay = 0;
    std::int64_t repeat = 1;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;

    // Hold, delay and repeat are set even when they are 0, while a modifier that is false stays an
    // empty optional instead of becoming 0. The player therefore sees "0" for times and "no value"
    // for modifiers.
    KeyRecord record() const {
        KeyRecord r;
        r.keyString = key;
        r.keyHold = hold;
        r.keyDelay = delay;
        r.keyRepeat = repeat;
        if (shift)
            r.keyShift = 1;
        if (ctrl)
            r.keyCtrl = 1;
        if (alt)
            r.keyAlt = 1;
        return r;
    }
};

// Builds the input the user holds to activate listening. It goes through Keystroke so that it has
// the same shape as a played record, with hold and delay 0 and repeat 1.
KeyRecord activationInput(std::string key, bool shift = false, bool ctrl = false) {
    return Keystroke{.key = std::move(key), .shift = shift, .ctrl = ctrl}.record();
}

/// The activation settings as the recogniser holds them, answered from the fake key state.
class TestActivation : public ActivationSource {
public:
    // The three fakes are the fixture's own objects, so a key a test sets down there is what the
    // activation check sees.
    TestActivation(FakeKeyState& keys, FakeKeyboardLayout& layout, cls_joystick& joystick)
        : input_(keys, layout, joystick) {}

    std::uint8_t activationType() const override { return type; }
    const std::optional<KeyRecord>& activationKey() const override { return key; }
    // Asks about whatever key holds at the time of the call, so a test can swap the activation
    // input between two records without building a new player.
    bool isPressedActivation() override { return input_.isPressedActivation(key); }

    // Public because tests write them directly. The player is built once with this object and has
    // to follow later changes to both; type 1 is the one for which the tables below expect extra
    // key events.
    std::uint8_t type = 0;
    std::optional<KeyRecord> key;

private:
    ActivationInput input_;
};

// The player sends its events to the recorder and takes its time from the virtual clock, so a test
// reads exact milliseconds without really waiting. The fake key state is separate from the
// recorder: what the player sends does not change what the user is seen to hold.
class PlayerTest : public ::testing::Test {
protected:
    /// Plays `records` as the recogniser plays a command: one timeline, 30 ms after each.
    Trace play(const std::vector<KeyRecord>& records) {
        // Called once for the whole list, not per record, so that the deadlines of later records
        // continue from those of earlier ones.
        player.beginSequence();
        for (const KeyRecord& record : records) {
            player.playKeystroke(record);
            player.pause(ActionPlayer::kFixedPauseMs);
        }
        return recorder.traceLines();
    }

    // Members are initialised in the order they are declared, and later ones are built from
    // earlier ones: the recorder needs the clock, the activation needs keys, layout and joystick,
    // and the player needs nearly all of them. Keep this order when adding members.
    VirtualClock clock;
    FakeInputRecorder recorder{clock};
    FakeKeyboardLayout layout;
    FakeKeyState keys;
    FakeJoystickDriver joysticks;
    cls_joystick joystick{joysticks};
    TestActivation activation{keys, layout, joystick};
    ActionPlayer player{recorder, layout, clock, activation};
};

// One record with its expected events. Times in the trace count from the start of the row, not
// from the start of the clock.
struct PlayRow {
    const char* what;
    Keystroke keystroke;
    Trace trace;
    std::int64_t durationMs;  // of the record alone
};

// Plays the rows one after another on the same player, clock and recorder, so a key left down by
// one row would be noticed before the next one starts.
TEST_F(PlayerTest, PlaysEachKindOfRecord) {
    // Without modifiers a key goes down at 0 and comes up after its hold, where a hold of 0 or
    // less means 30 ms. Modifiers add 30 ms on each side: ctrl+c has Ctrl down at 0, C down at 30,
    // C up at 60 and Ctrl up at 90. The delay follows each repeat, the last one too, so hold 100,
    // delay 50 and repeat 3 take 3 x 150 = 450 ms although the last event is at 400. Records that
    // send no key still take their time: the joystick row with Ctrl lasts 30 + 200 + 30 = 260 ms.
    const PlayRow rows[] = {
        {"ctrl+c",
         {.key = "c", .ctrl = true},
         {"0 key 0x11 0x1d down", "30 key 0x43 0x2e down", "60 key 0x43 0x2e up",
          "90 key 0x11 0x1d up"},
         90},
        {"modifiers released in press order",
         {.key = "{F2}", .shift = true, .alt = true},
         {"0 key 0x10 0x2a down", "0 key 0x12 0x38 down", "30 key 0x71 0x3c down",
          "60 key 0x71 0x3c up", "90 key 0x10 0x2a up", "90 key 0x12 0x38 up"},
         90},
        {"all three modifiers",
         {.key = "x", .shift = true, .ctrl = true, .alt = true},
         {"0 key 0x10 0x2a down", "0 key 0x11 0x1d down", "0 key 0x12 0x38 down",
          "30 key 0x58 0x2d down", "60 key 0x58 0x2d up", "90 key 0x10 0x2a up",
          "90 key 0x11 0x1d up", "90 key 0x12 0x38 up"},
         90},
        {"extended key",
         {.key = "{ARROWLEFT}"},
         {"0 key 0x25 0x4b down ext", "30 key 0x25 0x4b up ext"},
         30},
        {"keypad key not extended",
         {.key = "{KP_4}"},
         {"0 key 0x64 0x4b down", "30 key 0x64 0x4b up"},
         30},
        {"print screen",
         {.key = "{PRNT SCRN}"},
         {"0 key 0x2c 0x54 down ext", "30 key 0x2c 0x54 up ext"},
         30},
        {"repeat with hold and delay",
         {.key = "x", .hold = 100, .delay = 50, .repeat = 3},
         {"0 key 0x58 0x2d down", "100 key 0x58 0x2d up", "150 key 0x58 0x2d down",
          "250 key 0x58 0x2d up", "300 key 0x58 0x2d down", "400 key 0x58 0x2d up"},
         450},
        {"repeat 0 plays once",
         {.key = "x", .repeat = 0},
         {"0 key 0x58 0x2d down", "30 key 0x58 0x2d up"},
         30},
        {"negative repeat plays once",
         {.key = "x", .repeat = -4},
         {"0 key 0x58 0x2d down", "30 key 0x58 0x2d up"},
         30},
        {"negative hold is the default hold, negative delay none",
         {.key = "x", .hold = -5, .delay = -5},
         {"0 key 0x58 0x2d down", "30 key 0x58 0x2d up"},
         30},
        {"modifiers alone around key code 0",
         {.key = "", .shift = true},
         {"0 key 0x10 0x2a down", "30 key 0x00 0x00 down", "60 key 0x00 0x00 up",
          "90 key 0x10 0x2a up"},
         90},
        {"left button", {.key = "MOUSE LEFT"}, {"0 mouse 0x8002 0", "30 mouse 0x8004 0"}, 30},
        {"middle button", {.key = "MOUSE MIDDLE"}, {"0 mouse 0x8020 0", "30 mouse 0x8040 0"}, 30},
        {"right button with ctrl",
         {.key = "MOUSE RIGHT", .ctrl = true},
         {"0 key 0x11 0x1d down", "30 mouse 0x8008 0", "60 mouse 0x8010 0", "90 key 0x11 0x1d up"},
         90},
        {"wheel notches, no release",
         {.key = "MOUSE WHEELDN", .repeat = 2},
         {"0 mouse 0x0800 -120", "30 mouse 0x0800 -120"},
         60},
        {"wheel up", {.key = "MOUSE WHEELUP"}, {"0 mouse 0x0800 120"}, 30},
        {"extra button 2",
         {.key = "MOUSE5", .hold = 80},
         {"0 mouse 0x0100 2", "80 mouse 0x0200 2"},
         80},
        {"extra button 1", {.key = "MOUSE4"}, {"0 mouse 0x0100 1", "30 mouse 0x0200 1"}, 30},
        {"extra button 5", {.key = "MOUSE8"}, {"0 mouse 0x0100 5", "30 mouse 0x0200 5"}, 30},
        {"unknown mouse name", {.key = "MOUSE9"}, {"0 mouse 0x8000 0", "30 mouse 0x8000 0"}, 30},
        {"joystick input only takes its time",
         {.key = "JOY0 BTN 1", .hold = 200, .delay = 20},
         {},
         220},
        {"joystick input with a modifier",
         {.key = "JOY0 HAT 90", .hold = 200, .ctrl = true},
         {"0 key 0x11 0x1d down", "260 key 0x11 0x1d up"},
         260},
        // Characters whose key needs a modifier: the layout's modifiers join the record's.
        {"upper-case letter",
         {.key = "A"},
         {"0 key 0x10 0x2a down", "30 key 0x41 0x1e down", "60 key 0x41 0x1e up",
          "90 key 0x10 0x2a up"},
         90},
        {"upper-case letter with shift already set",
         {.key = "A", .shift = true},
         {"0 key 0x10 0x2a down", "30 key 0x41 0x1e down", "60 key 0x41 0x1e up",
          "90 key 0x10 0x2a up"},
         90},
        {"capital letter with ctrl is the letter's shortcut",
         {.key = "A", .ctrl = true},
         {"0 key 0x11 0x1d down", "30 key 0x41 0x1e down", "60 key 0x41 0x1e up",
          "90 key 0x11 0x1d up"},
         90},
        {"shifted symbol with ctrl",
         {.key = "!", .ctrl = true},
         {"0 key 0x10 0x2a down", "0 key 0x11 0x1d down", "30 key 0x31 0x02 down",
          "60 key 0x31 0x02 up", "90 key 0x10 0x2a up", "90 key 0x11 0x1d up"},
         90},
        {"control character",
         {.key = "\x01"},
         {"0 key 0x11 0x1d down", "30 key 0x41 0x1e down", "60 key 0x41 0x1e up",
          "90 key 0x11 0x1d up"},
         90},
        {"character no key types", {.key = "\xC3\xA9", .hold = 40}, {}, 40},
        {"character no key types, with ctrl",
         {.key = "\xC3\xA9", .ctrl = true},
         {"0 key 0x11 0x1d down", "90 key 0x11 0x1d up"},
         90},
    };
    for (const PlayRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Drops the recorded events but not the recorder's memory of what is down, which is why
        // the held state is checked separately at the end of each row.
        recorder.clear();
        // The clock is never set back, so each row remembers where it began.
        const auto start = clock.now();
        player.beginSequence();
        // True means the record was played to its end; the stop tests below expect false from the
        // same call.
        EXPECT_TRUE(player.playKeystroke(row.keystroke.record()));
        // Checks the time the trace cannot show, such as a delay after the last release or a
        // record that sends no events.
        EXPECT_EQ(clock.now() - start, milliseconds(row.durationMs));
        Trace shifted;
        for (const RecordedEvent& event : recorder.events()) {
            RecordedEvent relative = event;
            // Moves the event to the row's own zero. The second row begins at 90 ms, where the
            // ctrl+c row ended, so its first event at 90 is compared as 0.
            relative.time -= start;
            shifted.push_back(FakeInputRecorder::formatEvent(relative));
        }
        EXPECT_EQ(shifted, row.trace);
        EXPECT_FALSE(recorder.holdsAnything());
    }
}

/// A layout with a third level, where "@" is AltGr with Q and "|" Shift and AltGr with Q.
class AltGrLayout : public FakeKeyboardLayout {
public:
    // The low byte of the result is the virtual key and the high byte the modifiers: 1 for Shift,
    // 2 for Ctrl, 4 for Alt. 0x651 is therefore key 0x51 (Q) with 6, Ctrl and Alt together, which
    // is how Windows reports AltGr; 0x751 adds Shift. Other characters get the ordinary fake
    // layout's answer.
    std::int16_t VkKeyScanA(std::uint8_t character) override {
        if (character == '@') {
            return 0x651;
        }
        if (character == '|') {
            return 0x751;
        }
        return FakeKeyboardLayout::VkKeyScanA(character);
    }
};

// Ctrl and Alt together from the layout have to come out as one extended Alt, the right-hand key,
// with no Ctrl event. Ctrl goes down only in the last row, where the record itself asks for it,
// and then beside the right Alt.
TEST_F(PlayerTest, ThirdLevelCharactersAreTypedWithTheRightAltKey) {
    const std::pair<Keystroke, Trace> rows[] = {
        {{.key = "@"},
         {"0 key 0x12 0x38 down ext", "30 key 0x51 0x10 down", "60 key 0x51 0x10 up",
          "90 key 0x12 0x38 up ext"}},
        {{.key = "|"},
         {"0 key 0x10 0x2a down", "0 key 0x12 0x38 down ext", "30 key 0x51 0x10 down",
          "60 key 0x51 0x10 up", "90 key 0x10 0x2a up", "90 key 0x12 0x38 up ext"}},
        {{.key = "@", .ctrl = true},
         {"0 key 0x11 0x1d down", "0 key 0x12 0x38 down ext", "30 key 0x51 0x10 down",
          "60 key 0x51 0x10 up", "90 key 0x11 0x1d up", "90 key 0x12 0x38 up ext"}},
    };
    AltGrLayout altGr;
    for (const auto& [keystroke, trace] : rows) {
        // A fresh clock, recorder and player for each row start at 0, so these traces can be
        // compared without shifting their times. The activation is the fixture's, still with type
        // 0 and no key, and adds no events.
        VirtualClock time;
        FakeInputRecorder events(time);
        ActionPlayer altGrPlayer(events, altGr, time, activation);
        altGrPlayer.beginSequence();
        altGrPlayer.playKeystroke(keystroke.record());
        // Prints the typed character on failure, since the rows have no description of their own.
        EXPECT_EQ(events.traceLines(), trace) << keystroke.key;
    }
}

// 300 does not fit in a byte: cut down to one it would be 300 - 256 = 44 repeats, giving 88 events
// in 44 ms. The full count gives 300 presses and 300 releases, and with a hold of 1 ms and no
// delay it ends at 300 ms.
TEST_F(PlayerTest, RepeatAboveAByteIsACount) {
    player.beginSequence();
    player.playKeystroke(Keystroke{.key = "x", .hold = 1, .repeat = 300}.record());
    EXPECT_EQ(recorder.events().size(), 600u);
    EXPECT_EQ(clock.now(), milliseconds(300));
}

TEST_F(PlayerTest, RecordsOfACommandFollowEachOtherAfter30Ms) {
    EXPECT_EQ(play({Keystroke{.key = "a"}.record(), Keystroke{.key = "b", .delay = 10}.record()}),
              (Trace{"0 key 0x41 0x1e down", "30 key 0x41 0x1e up", "60 key 0x42 0x30 down",
                     "90 key 0x42 0x30 up"}));
    // B is down from 60 to 90; its own delay of 10 and the fixed pause of 30 then bring the clock
    // to 130. The trace ends at 90, so only this line checks that both are waited for.
    EXPECT_EQ(clock.now(), milliseconds(130));
}

/// An injector that takes 7 ms for every event, as a slow display connection would.
class SlowInjector : public InputInjector {
public:
    SlowInjector(FakeInputRecorder& recorder, Clock& clock) : recorder_(recorder), clock_(clock) {}
    void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                     std::uintptr_t extra) override {
        // Recorded first and slept afterwards, so the event carries the time it was sent and the 7
        // ms push back only what comes after it.
        recorder_.keybd_event(vk, scan, flags, extra);
        clock_.Sleep(7);
    }
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t data,
                     std::uintptr_t extra) override {
        recorder_.mouse_event(flags, dx, dy, data, extra);
        clock_.Sleep(7);
    }
    // Passed on without the extra time; only single events are slow here.
    void releaseAll() override { recorder_.releaseAll(); }

private:
    FakeInputRecorder& recorder_;
    Clock& clock_;
};

// If each pause were slept in full after a slow event, the 7 ms would pile up: four events in the
// first ctrl+c would start the second at 120 + 28 = 148. Waiting until a deadline takes the time
// already spent out of the pause, so it starts at 120.
TEST_F(PlayerTest, PausesRunAgainstDeadlinesSoSlowEventsDoNotAddUp) {
    SlowInjector slow(recorder, clock);
    ActionPlayer slowPlayer(slow, layout, clock, activation);
    // One sequence for both records; the second has to keep to the timeline the first one started.
    slowPlayer.beginSequence();
    for (int i = 0; i < 2; ++i) {
        slowPlayer.playKeystroke(Keystroke{.key = "c", .ctrl = true}.record());
        slowPlayer.pause(ActionPlayer::kFixedPauseMs);
    }
    // Every event falls on the grid of the stated pauses; only the two modifier releases,
    // sent back to back, are apart by one event's time.
    EXPECT_EQ(recorder.traceLines(),
              (Trace{"0 key 0x11 0x1d down", "30 key 0x43 0x2e down", "60 key 0x43 0x2e up",
                     "90 key 0x11 0x1d up", "120 key 0x11 0x1d down", "150 key 0x43 0x2e down",
                     "180 key 0x43 0x2e up", "210 key 0x11 0x1d up"}));
    // Two records of 90 ms with a 30 ms pause after each make 240. With the event times added it
    // would be 240 + 8 x 7 = 296.
    EXPECT_EQ(clock.now(), milliseconds(240));
}

// The second value is 1 for a press and 0 for a release. Names are matched exactly, with upper and
// lower case told apart, and any name other than the three buttons gives 0. That is why the
// unknown mouse name in the table above still produces events, but with only the absolute flag,
// 0x8000, where the left button has 0x8002.
TEST(MouseButtonFlags, ButtonsAndOthers) {
    const std::tuple<std::string, std::uint8_t, std::uint16_t> rows[] = {
        {"MOUSE LEFT", 1, 0x0002}, {"MOUSE MIDDLE", 1, 0x0020}, {"MOUSE RIGHT", 1, 0x0008},
        {"MOUSE LEFT", 0, 0x0004}, {"MOUSE MIDDLE", 0, 0x0040}, {"MOUSE RIGHT", 0, 0x0010},
        {"MOUSE4", 1, 0},          {"MOUSE WHEELUP", 1, 0},     {"mouse left", 1, 0},
    };
    for (const auto& [name, down, flags] : rows) {
        // The conversion to int makes the failure message show 0 or 1; a std::uint8_t would be
        // printed as a character.
        EXPECT_EQ(ActionPlayer::mouseButtonFlags(name, down), flags) << name << int(down);
    }
}

// One activation setting, what the user holds, and the record played meanwhile. The held keys stay
// down in the fake key state even after the player sends a release for them, as those events only
// reach the recorder.
struct ActivationRow {
    const char* what;
    std::uint8_t type;
    std::optional<KeyRecord> activationKey;
    std::vector<int> heldKeys;  // what the user holds during the whole record
    Keystroke keystroke;
    Trace trace;
};

// With type 1 the activation key has to be up while another key is played, or the target would see
// both together. It is released just before the played key goes down and pressed again after the
// record's modifiers are up, but only if the user still holds the activation input.
TEST_F(PlayerTest, PushToActivateKeyIsLetGoAroundPlayedKeys) {
    // In the first row Ctrl belongs to both inputs, so it is not released beforehand. The record's
    // own release at 90 lifts it, and since the user still holds it, it is pressed again after Q.
    // When Shift+Q surrounds a plain a, Shift and Q go up in that order and come back in reverse,
    // Q first. The second row shows that the release of Q is sent even when nothing is held; only
    // putting it back depends on the key state.
    const ActivationRow rows[] = {
        {"ctrl+q held, playing ctrl+c: Q released, Ctrl kept, both put back",
         1,
         activationInput("q", false, true),
         {'Q', VK_CONTROL},
         {.key = "c", .ctrl = true},
         {"0 key 0x11 0x1d down", "30 key 0x51 0x10 up", "30 key 0x43 0x2e down",
          "60 key 0x43 0x2e up", "90 key 0x11 0x1d up", "90 key 0x51 0x10 down",
          "90 key 0x11 0x1d down"}},
        {"ctrl+q no longer held at the end: not put back",
         1,
         activationInput("q", false, true),
         {},
         {.key = "c", .ctrl = true},
         {"0 key 0x11 0x1d down", "30 key 0x51 0x10 up", "30 key 0x43 0x2e down",
          "60 key 0x43 0x2e up", "90 key 0x11 0x1d up"}},
        {"shift+q held, playing a: Shift and Q released and put back",
         1,
         activationInput("q", true),
         {'Q', VK_SHIFT},
         {.key = "a"},
         {"0 key 0x10 0x2a up", "0 key 0x51 0x10 up", "0 key 0x41 0x1e down", "30 key 0x41 0x1e up",
          "30 key 0x51 0x10 down", "30 key 0x10 0x2a down"}},
        {"shift+q held, playing A: the Shift that A needs is not released",
         1,
         activationInput("q", true),
         {'Q', VK_SHIFT},
         {.key = "A"},
         {"0 key 0x10 0x2a down", "30 key 0x51 0x10 up", "30 key 0x41 0x1e down",
          "60 key 0x41 0x1e up", "90 key 0x10 0x2a up", "90 key 0x51 0x10 down",
          "90 key 0x10 0x2a down"}},
        {"playing the activation key itself: no separate release",
         1,
         activationInput("q"),
         {'Q'},
         {.key = "q"},
         {"0 key 0x51 0x10 down", "30 key 0x51 0x10 up", "30 key 0x51 0x10 down"}},
        {"extended activation key",
         1,
         activationInput("{ARROWUP}"),
         {0x26},
         {.key = "x"},
         {"0 key 0x26 0x48 up ext", "0 key 0x58 0x2d down", "30 key 0x58 0x2d up",
          "30 key 0x26 0x48 down ext"}},
        {"each repeat lets go and puts back",
         1,
         activationInput("q"),
         {'Q'},
         {.key = "x", .repeat = 2},
         {"0 key 0x51 0x10 up", "0 key 0x58 0x2d down", "30 key 0x58 0x2d up",
          "30 key 0x51 0x10 down", "30 key 0x51 0x10 up", "30 key 0x58 0x2d down",
          "60 key 0x58 0x2d up", "60 key 0x51 0x10 down"}},
        {"mouse records leave the activation key alone",
         1,
         activationInput("q"),
         {'Q'},
         {.key = "MOUSE LEFT"},
         {"0 mouse 0x8002 0", "30 mouse 0x8004 0"}},
        {"push to deactivate: nothing",
         2,
         activationInput("q"),
         {'Q'},
         {.key = "x"},
         {"0 key 0x58 0x2d down", "30 key 0x58 0x2d up"}},
        {"push to toggle: nothing",
         3,
         activationInput("q"),
         {'Q'},
         {.key = "x"},
         {"0 key 0x58 0x2d down", "30 key 0x58 0x2d up"}},
        {"mouse activation input: nothing",
         1,
         activationInput("MOUSE RIGHT"),
         {VK_RBUTTON},
         {.key = "x"},
         {"0 key 0x58 0x2d down", "30 key 0x58 0x2d up"}},
        {"joystick activation input: nothing",
         1,
         activationInput("JOY0 BTN 1"),
         {},
         {.key = "x"},
         {"0 key 0x58 0x2d down", "30 key 0x58 0x2d up"}},
        {"modifiers-only activation input: nothing",
         1,
         activationInput("", false, true),
         {VK_CONTROL},
         {.key = "x"},
         {"0 key 0x58 0x2d down", "30 key 0x58 0x2d up"}},
        {"no activation input: nothing",
         1,
         std::nullopt,
         {},
         {.key = "x"},
         {"0 key 0x58 0x2d down", "30 key 0x58 0x2d up"}},
    };
    for (const ActivationRow& row : rows) {
        SCOPED_TRACE(row.what);
        recorder.clear();
        activation.type = row.type;
        activation.key = row.activationKey;
        // Clears the keys of the row before. The second row holds nothing and expects nothing to
        // be put back, which would fail if Q and Ctrl were still down from the first.
        keys.releaseAll();
        for (int key : row.heldKeys) {
            keys.setDown(key, true);
        }
        // Button 1 is down in every row, but only the row with a joystick activation input refers
        // to it. That row shows that even then no key events are added.
        joysticks.setButtons(0, {1});
        // Taken before the sequence starts, so that the times below count from this row's first
        // possible event.
        const auto start = clock.now();
        player.beginSequence();
        player.playKeystroke(row.keystroke.record());
        Trace shifted;
        for (const RecordedEvent& event : recorder.events()) {
            RecordedEvent relative = event;
            relative.time -= start;
            shifted.push_back(FakeInputRecorder::formatEvent(relative));
        }
        EXPECT_EQ(shifted, row.trace);
        // What the player pressed for the user's activation key is the user's to release.
        recorder.releaseAll();
    }
}

// Each row plays on a clock of its own, so the stop time and the trace both count from that
// clock's zero.
struct StopRow {
    const char* what;
    Keystroke keystroke;
    std::int64_t stopAtMs;
    Trace trace;
};

// A stop cuts the running pause short and releases whatever is down at that moment, key first and
// then modifiers, without the usual 30 ms between them.
TEST_F(PlayerTest, StopEndsPlayingAndReleasesWhatTheRecordHolds) {
    // With Shift+Ctrl+C stopped at 45, C went down at 30 and would have come up at 60; instead C,
    // Shift and Ctrl all come up at 45. In the repeated record the stop at 60 falls in the delay
    // that runs from 30 to 80, when nothing is down, so no event follows and the two remaining
    // repeats are dropped. A stop at 0 is already due before the first modifier and leaves the
    // trace empty.
    const StopRow rows[] = {
        {"during the modifier pause",
         {.key = "c", .ctrl = true},
         15,
         {"0 key 0x11 0x1d down", "15 key 0x11 0x1d up"}},
        {"during the hold",
         {.key = "c", .shift = true, .ctrl = true},
         45,
         {"0 key 0x10 0x2a down", "0 key 0x11 0x1d down", "30 key 0x43 0x2e down",
          "45 key 0x43 0x2e up", "45 key 0x10 0x2a up", "45 key 0x11 0x1d up"}},
        {"before releasing the modifiers",
         {.key = "c", .ctrl = true},
         75,
         {"0 key 0x11 0x1d down", "30 key 0x43 0x2e down", "60 key 0x43 0x2e up",
          "75 key 0x11 0x1d up"}},
        {"during the delay of a repeated record",
         {.key = "x", .delay = 50, .repeat = 3},
         60,
         {"0 key 0x58 0x2d down", "30 key 0x58 0x2d up"}},
        {"holding a mouse button",
         {.key = "MOUSE LEFT", .hold = 500},
         10,
         {"0 mouse 0x8002 0", "10 mouse 0x8004 0"}},
        {"holding an extra button",
         {.key = "MOUSE4"},
         10,
         {"0 mouse 0x0100 1", "10 mouse 0x0200 1"}},
        {"before the record starts", {.key = "c", .ctrl = true}, 0, {}},
    };
    for (const StopRow& row : rows) {
        SCOPED_TRACE(row.what);
        VirtualClock stopping;
        FakeInputRecorder events(stopping);
        ActionPlayer stoppable(events, layout, stopping, activation);
        // Set before playing, because the virtual clock moves on only inside the calls below and
        // no other thread could stop it midway.
        stopping.stopAt(milliseconds(row.stopAtMs));
        stoppable.beginSequence();
        EXPECT_FALSE(stoppable.playKeystroke(row.keystroke.record()));
        EXPECT_TRUE(stoppable.stopped());
        // The wait has to end at the stop time itself and not at the end of the pause it
        // interrupted, for example at 15 and not 30 in the first row.
        EXPECT_EQ(stopping.now(), milliseconds(row.stopAtMs));
        // Nothing more is sent, neither by later records nor by pauses.
        EXPECT_FALSE(stoppable.pause(30));
        EXPECT_FALSE(stoppable.playKeystroke(Keystroke{.key = "z"}.record()));
        // Compared only after the extra pause and the extra record, so an event sent by either of
        // them would show up here.
        EXPECT_EQ(events.traceLines(), row.trace);
        EXPECT_FALSE(events.holdsAnything());
    }
}

// The user still holds Q here, so a record played to its end would press Q again at 30 ms. After
// the stop at 10 only C is released and Q stays up: pressing it again would leave a key down that
// the player had put there.
TEST_F(PlayerTest, StopDoesNotPutBackTheActivationKey) {
    activation.type = 1;
    activation.key = activationInput("q");
    keys.setDown('Q', true);
    clock.stopAt(milliseconds(10));
    player.beginSequence();
    EXPECT_FALSE(player.playKeystroke(Keystroke{.key = "c"}.record()));
    EXPECT_EQ(recorder.traceLines(),
              (Trace{"0 key 0x51 0x10 up", "0 key 0x43 0x2e down", "10 key 0x43 0x2e up"}));
}

// Checks the recorder that the other tests rely on: what it counts as held, and how it lets go of
// it.
TEST(FakeInputRecorder, ReleaseAllRecordsTheReleasesOfWhatIsHeld) {
    VirtualClock clock;
    FakeInputRecorder recorder(clock);
    recorder.keybd_event(0x11, 0x1d, 0, 0);
    recorder.keybd_event(0x25, 0x4b, KEYEVENTF_EXTENDEDKEY, 0);
    recorder.mouse_event(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    recorder.mouse_event(MOUSEEVENTF_XDOWN, 0, 0, 2, 0);
    recorder.mouse_event(MOUSEEVENTF_XDOWN, 0, 0, 1, 0);
    // Releases extra button 2 only. Button 1 is still down, so the two have to be tracked by their
    // number and not by the shared XDOWN flag.
    recorder.mouse_event(MOUSEEVENTF_XUP, 0, 0, 2, 0);
    // Moves the clock so that the releases carry 5, the time they are made, and cannot be mistaken
    // for events stamped at 0 with the presses.
    clock.Sleep(5);
    // Empties the list of events while everything pressed stays held, so the trace below contains
    // the releases alone.
    recorder.clear();
    recorder.releaseAll();
    // Keys come before mouse buttons, and the arrow key's release keeps the extended flag of its
    // press. The left button's release is 0x0004 alone, without the absolute flag its press had.
    // Nothing appears for extra button 2, which was already up.
    EXPECT_EQ(recorder.traceLines(), (Trace{"5 key 0x11 0x1d up", "5 key 0x25 0x4b up ext",
                                            "5 mouse 0x0004 0", "5 mouse 0x0200 1"}));
    EXPECT_FALSE(recorder.holdsAnything());
}

}  // namespace
}  // namespace kelvora
