/*
 * Feeds timed key and button events to a recording and compares the finished list of keystrokes,
 * written out as text, with what is expected. Events go in one by one through add(), whose result
 * tells whether Escape has ended the recording; finish() then gives the records. Hold runs from
 * press to release, wait from that release to the next press.
 */
#include <gtest/gtest.h>

#include "input/KeystrokeRecording.h"
#include "platform/fake/FakeKeyboardLayout.h"

namespace kelvora {
namespace {

// PC scan codes, the fake layout's native key codes.
constexpr std::uint32_t kA = 0x1E;
constexpr std::uint32_t kR = 0x13;
constexpr std::uint32_t kShift = 0x2A;
constexpr std::uint32_t kCtrl = 0x1D;
constexpr std::uint32_t kEscape = 0x01;
constexpr std::uint32_t kF1 = 0x3B;

// Times are points on one clock, not durations; the recording works out hold and wait from their
// differences.
CapturedInput key(std::uint32_t code, bool down, std::int64_t ms) {
    return {CapturedInput::Kind::Key, code, down, ms};
}
CapturedInput button(std::uint32_t code, bool down, std::int64_t ms) {
    return {CapturedInput::Kind::Button, code, down, ms};
}

// Writes each record as modifiers, key, hold (h) and wait (w), so one string comparison covers
// order, flags and timing.
std::string describe(const KeyList& records) {
    std::string out;
    for (const KeyRecord& r : records) {
        out += (r.shiftSet() ? "Shift+" : "") + std::string(r.ctrlSet() ? "Ctrl+" : "") +
               r.keyString + " h" + std::to_string(r.holdMs()) + " w" +
               std::to_string(r.delayMs()) + "; ";
    }
    return out;
}

TEST(KeystrokeRecording, RecordsWhatWasPerformedWithItsTiming) {
    struct Case {
        const char* name;
        std::vector<CapturedInput> performed;
        const char* recorded;
        bool ended;
    };
    // Times round to the nearest 10 ms: a hold of 84 becomes 80, a wait of 356 - 100 = 256 becomes
    // 260. With overlapping keys the wait would be 50 - 100 = -50 and is held at 0. The last
    // record has no next press, so its wait is 0.
    const Case cases[] = {
        {"one key, times rounded to 10 ms",
         {key(kA, true, 1000), key(kA, false, 1084)},
         "a h80 w0; ",
         false},
        {"two keys and the wait between",
         {key(kA, true, 0), key(kA, false, 100), key(kR, true, 356), key(kR, false, 400)},
         "a h100 w260; r h40 w0; ",
         false},
        {"modifiers held become flags, alone they make nothing",
         {key(kShift, true, 0), key(kShift, false, 50), key(kCtrl, true, 100),
          key(kShift, true, 110), key(kF1, true, 120), key(kF1, false, 220),
          key(kShift, false, 230), key(kCtrl, false, 240)},
         "Shift+Ctrl+{F1} h100 w0; ",
         false},
        {"mouse buttons and the wheel",
         {button(1, true, 0), button(1, false, 200), button(4, true, 500), button(4, false, 500),
          button(8, true, 600), button(8, false, 610)},
         "MOUSE LEFT h200 w300; MOUSE WHEELUP h0 w100; MOUSE4 h10 w0; ",
         false},
        {"Escape ends it and is not recorded; later input is ignored",
         {key(kA, true, 0), key(kA, false, 30), key(kEscape, true, 100), key(kEscape, false, 150),
          key(kR, true, 200), key(kR, false, 250)},
         "a h30 w0; ",
         true},
        {"a press never released (on the Stop button) is left out",
         {key(kA, true, 0), key(kA, false, 30), button(1, true, 500)},
         "a h30 w0; ",
         false},
        {"overlapping keys in the order pressed, a wait never below 0",
         {key(kA, true, 0), key(kR, true, 50), key(kA, false, 100), key(kR, false, 120)},
         "a h100 w0; r h70 w0; ",
         false},
        {"a hold past the limit",
         {key(kA, true, 0), key(kA, false, 100000)},
         "a h32767 w0; ",
         false},
    };
    for (const Case& c : cases) {
        FakeKeyboardLayout layout;
        KeystrokeRecording recording(layout);
        bool ended = false;
        for (const CapturedInput& input : c.performed) {
            // Only the last result is kept, so the Escape case also shows that the end still holds
            // after later input.
            ended = recording.add(input);
        }
        // finish() comes after the last event, so a press still without its release is dropped
        // here.
        EXPECT_EQ(describe(recording.finish()), c.recorded) << c.name;
        EXPECT_EQ(ended, c.ended) << c.name;
    }
}

}  // namespace
}  // namespace kelvora
