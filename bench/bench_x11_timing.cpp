// How exactly a macro's timing reaches the X server: a macro of keystroke records is played
// through the real XTEST injector on the steady clock, a second X client records the events
// with the server's time stamps, and each pause is compared with the one the player was
// asked for. The schedule comes from playing the same macro on a virtual clock.
//
// Run under an X server (scripts/bench-timing starts a private Xvfb):
//   bench_x11_timing [--records N] [--seed S]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "input/ActionPlayer.h"
#include "input/ActivationSource.h"
#include "model/KeyRecord.h"
#include "platform/SteadyClock.h"
#include "platform/fake/FakeInputRecorder.h"
#include "platform/fake/FakeKeyboardLayout.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11InputInjector.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "support/XEventRecorder.h"

namespace {

using kelvora::KeyRecord;

// Gives fixed answers: type 0, no key, not pressed. The schedule player and the real player share
// one object, so activation cannot make their runs differ.
class AlwaysActive : public kelvora::ActivationSource {
public:
    std::uint8_t activationType() const override { return 0; }
    const std::optional<KeyRecord>& activationKey() const override { return none_; }
    bool isPressedActivation() override { return false; }

private:
    // Stays empty. It is a member because activationKey returns a reference, which has to stay
    // valid after the call.
    std::optional<KeyRecord> none_;
};

// Passes every call on and notes when it returned (the event is then flushed to the server),
// which tells the player's own lateness apart from the server's.
class TimedInjector : public kelvora::InputInjector {
public:
    // Keeps references and owns neither object, so the injector and the clock must outlive this
    // wrapper.
    TimedInjector(kelvora::InputInjector& target, kelvora::Clock& clock)
        : target_(target), clock_(clock) {}

    void keybd_event(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags,
                     std::uintptr_t extraInfo) override {
        // The call goes out before the time is taken, so the noted time includes what the target
        // itself spends on it.
        target_.keybd_event(virtualKey, scanCode, flags, extraInfo);
        noteTime();
    }
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t data,
                     std::uintptr_t extraInfo) override {
        target_.mouse_event(flags, dx, dy, data, extraInfo);
        noteTime();
    }
    // Notes no time, so sentMs_ holds one entry per key or mouse call and nothing else.
    void releaseAll() override { target_.releaseAll(); }

    // Entry i belongs to the i-th key or mouse call; main pairs it by index with the calls of the
    // schedule.
    const std::vector<double>& sentMs() const { return sentMs_; }

private:
    // Milliseconds as a double keep the fraction, and they count from the same epoch as startMs in
    // main, so the two can be subtracted.
    void noteTime() {
        sentMs_.push_back(std::chrono::duration<double, std::milli>(clock_.now()).count());
    }

    kelvora::InputInjector& target_;
    kelvora::Clock& clock_;
    std::vector<double> sentMs_;
};

// Keys that type the same on the fixed US layout of the schedule and on the server's layout.
const char* const kKeys[] = {"a",      "s",       "d",           "w",      "e",
                             "q",      "r",       "1",           "2",      "{F1}",
                             "{F5}",   "{F12}",   "{TAB}",       "{ESC}",  "{SPACE}",
                             "{KP_5}", "{ENTER}", "{ARROWLEFT}", "{PGDN}", "{HOME}"};
const char* const kButtons[] = {"MOUSE LEFT", "MOUSE RIGHT",   "MOUSE MIDDLE",
                                "MOUSE4",     "MOUSE WHEELUP", "MOUSE WHEELDN"};

// A mix like the lists users write: mostly keys, some with modifiers, a few buttons and wheel
// steps; holds, delays and repeats of a few tens of milliseconds.
std::vector<KeyRecord> makeMacro(int records, unsigned seed) {
    // The macro depends on the seed and on the order of the draws below: one draw added or moved
    // changes every record after it for the same seed. The standard leaves the distribution's
    // algorithm open, so another standard library may build another macro from the same seed.
    std::mt19937 random(seed);
    // Both ends are inclusive, hence the "- 1" on the array sizes. The type of max decides the
    // type of the result.
    const auto pick = [&random](auto min, auto max) {
        return std::uniform_int_distribution<decltype(max)>(min, max)(random);
    };
    std::vector<KeyRecord> macro;
    for (int i = 0; i < records; ++i) {
        KeyRecord record;
        // One record in five is a button or wheel step. Modifiers are drawn only in the key
        // branch, so those records keep the defaults of KeyRecord.
        if (pick(0, 4) == 0) {
            record.keyString = kButtons[pick(std::size_t{0}, std::size(kButtons) - 1)];
        } else {
            record.keyString = kKeys[pick(std::size_t{0}, std::size(kKeys) - 1)];
            record.keyShift = pick(0, 3) == 0 ? 1 : 0;
            record.keyCtrl = pick(0, 5) == 0 ? 1 : 0;
            record.keyAlt = pick(0, 7) == 0 ? 1 : 0;
        }
        // Zero stands twice in each list, so two records in five have no hold, and likewise two in
        // five have no delay.
        const std::int64_t holds[] = {0, 0, 10, 25, 50};
        const std::int64_t delays[] = {0, 0, 5, 20, 40};
        record.keyHold = holds[pick(0, 4)];
        record.keyDelay = delays[pick(0, 4)];
        record.keyRepeat = pick(0, 5) == 0 ? 2 : 1;
        macro.push_back(record);
    }
    return macro;
}

// Drives both the schedule and the real run, so both get the same sequence of player calls. A
// change here alters both alike.
template <typename Player>
void play(Player& player, const std::vector<KeyRecord>& macro) {
    player.beginSequence();
    for (const KeyRecord& record : macro) {
        player.playKeystroke(record);
        player.pause(kelvora::ActionPlayer::kFixedPauseMs);  // between records, as recognition does
    }
}

// The X events one injector call gives, in order: true for a press.
std::vector<bool> xEventsOf(const kelvora::RecordedEvent& call) {
    using kelvora::RecordedEvent;
    // A key call is one X event: a press unless the key-up flag is set.
    if (call.kind == RecordedEvent::Kind::Key) {
        return {(call.flags & kelvora::KEYEVENTF_KEYUP) == 0};
    }
    std::vector<bool> events;
    // One call may carry several flags, and the events come out in the order of this list: left
    // down and left up together give a press, then a release. A call with none of the flags tested
    // in this function, such as a plain move, gives no events.
    for (const auto& [flag, press] : {std::pair{kelvora::MOUSEEVENTF_LEFTDOWN, true},
                                      {kelvora::MOUSEEVENTF_LEFTUP, false},
                                      {kelvora::MOUSEEVENTF_RIGHTDOWN, true},
                                      {kelvora::MOUSEEVENTF_RIGHTUP, false},
                                      {kelvora::MOUSEEVENTF_MIDDLEDOWN, true},
                                      {kelvora::MOUSEEVENTF_MIDDLEUP, false}}) {
        if ((call.flags & flag) != 0) {
            events.push_back(press);
        }
    }
    for (const auto& [flag, press] :
         {std::pair{kelvora::MOUSEEVENTF_XDOWN, true}, {kelvora::MOUSEEVENTF_XUP, false}}) {
        if ((call.flags & flag) != 0) {
            for (int bit = 0; bit < 2; ++bit) {
                // The low two bits of data name the extra buttons, one event each: with the down
                // flag, data 2 gives one press and data 3 gives two.
                if ((call.data >> bit) & 1) {
                    events.push_back(press);
                }
            }
        }
    }
    // X reports a wheel step as a button press and release. Data of minus two WHEEL_DELTA gives
    // two steps, so four events; the sign is dropped because only press or release is compared
    // later.
    if ((call.flags & kelvora::MOUSEEVENTF_WHEEL) != 0) {
        for (int i = 0; i < std::abs(call.data) / kelvora::WHEEL_DELTA; ++i) {
            events.push_back(true);
            events.push_back(false);
        }
    }
    return events;
}

// Takes a copy because it sorts; the caller's order is kept. The values 1, 2, 4, 10 give (2 + 4) /
// 2 = 3.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The value that `fraction` of the values do not exceed.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // The cast rounds down: for 50 values and 0.99, 0.99 * 49 = 48.51 gives index 48, the second
    // largest value.
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    int records = 100;
    unsigned seed = 1;
    // Arguments are read in pairs. An unknown option is skipped with its value, and a last option
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--records") == 0) {
            records = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        }
    }
    const std::vector<KeyRecord> macro = makeMacro(records, seed);
    AlwaysActive activation;

    // The schedule: the same macro on a virtual clock, which sleeps exactly.
    kelvora::VirtualClock virtualClock;
    kelvora::FakeInputRecorder calls(virtualClock);
    kelvora::FakeKeyboardLayout usLayout;
    kelvora::ActionPlayer schedulePlayer(calls, usLayout, virtualClock, activation);
    play(schedulePlayer, macro);
    struct Expected {
        double atMs;
        bool press;
    };
    // One entry per X event, not per call: events of the same call share one time, so the pause
    // between them is 0.
    std::vector<Expected> expected;
    for (const auto& call : calls.events()) {
        for (const bool press : xEventsOf(call)) {
            expected.push_back(
                {std::chrono::duration<double, std::milli>(call.time).count(), press});
        }
    }

    // The real run.
    std::string error;
    auto display = kelvora::X11Display::open("", error);
    if (!display) {
        std::fprintf(stderr, "bench_x11_timing: %s\n", error.c_str());
        return 2;
    }
    // Must be listening before the macro is played. Setup failures return 2, a run that does not
    // match the schedule returns 1.
    kelvora::test::XEventRecorder recorder;
    if (!recorder.ok()) {
        std::fprintf(stderr, "bench_x11_timing: recorder: %s\n", recorder.error().c_str());
        return 2;
    }
    kelvora::X11InputInjector injector(*display);
    kelvora::X11KeyboardLayout layout(*display);
    kelvora::SteadyClock clock;
    TimedInjector timedInjector(injector, clock);
    kelvora::ActionPlayer player(timedInjector, layout, clock, activation);
    // Drops whatever was recorded during setup, so that event 0 is the first of the macro.
    recorder.clear();
    // Taken right before playing, since the schedule's times are added to it as offsets; setup
    // done after this line would count as lateness.
    const double startMs = std::chrono::duration<double, std::milli>(clock.now()).count();
    play(player, macro);
    display->sync();
    const auto& events = recorder.waitForEvents(expected.size(), 5000);

    // Events are paired with the schedule by index, so one lost or extra event would shift every
    // later pair.
    if (events.size() != expected.size()) {
        std::fprintf(stderr, "bench_x11_timing: expected %zu events, the server delivered %zu\n",
                     expected.size(), events.size());
        return 1;
    }
    using Type = kelvora::test::RecordedEvent::Type;
    std::vector<double> pauseErrors;
    double signedErrorSum = 0;
    double worstPause = 0;
    std::size_t worstPauseAt = 0;
    double worstOffset = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const bool press =
            events[i].type == Type::kKeyPress || events[i].type == Type::kButtonPress;
        // Catches a shifted or reordered stream that has the right count. Only press or release is
        // checked, not which key or button it was.
        if (press != expected[i].press) {
            std::fprintf(stderr, "bench_x11_timing: event %zu is a %s, expected a %s\n", i,
                         press ? "press" : "release", expected[i].press ? "press" : "release");
            return 1;
        }
        // Sets server time stamps against the steady clock, so the offsets mean something only
        // when both count from the same epoch. The pause errors below use differences between
        // server stamps and do not depend on that.
        const double offset = static_cast<double>(events[i].timeMs) - (startMs + expected[i].atMs);
        worstOffset = std::max(worstOffset, std::abs(offset));
        if (i > 0) {
            const double target = expected[i].atMs - expected[i - 1].atMs;
            // Events scheduled for the same moment have no pause to measure; they count only
            // towards the offsets.
            if (target > 0) {
                const double actual = static_cast<double>(events[i].timeMs) -
                                      static_cast<double>(events[i - 1].timeMs);
                pauseErrors.push_back(std::abs(actual - target));
                // The sign shows a bias that absolute errors hide: errors of +1 and -1 ms average
                // 0 here but 1 ms in pauseErrors.
                signedErrorSum += actual - target;
                // Strictly greater, so of equal errors the earliest is reported.
                if (pauseErrors.back() > worstPause) {
                    worstPause = pauseErrors.back();
                    worstPauseAt = i;
                }
            }
        }
    }
    const double firstOffset =
        static_cast<double>(events.front().timeMs) - (startMs + expected.front().atMs);
    // Compared with firstOffset this shows what built up during the run: +0.4 ms first and +3.4 ms
    // last mean 3 ms of drift.
    const double lastOffset =
        static_cast<double>(events.back().timeMs) - (startMs + expected.back().atMs);
    // How late each call left the player, at the clock's resolution.
    std::vector<double> sendLateness;
    // Paired by index as well, so it needs equal counts; otherwise sendLateness stays empty and
    // its line is not printed.
    if (timedInjector.sentMs().size() == calls.events().size()) {
        for (std::size_t i = 0; i < calls.events().size(); ++i) {
            // Uses the same clock as the noted times, so the server's rounding to whole
            // milliseconds plays no part here.
            const double scheduled =
                startMs + std::chrono::duration<double, std::milli>(calls.events()[i].time).count();
            sendLateness.push_back(timedInjector.sentMs()[i] - scheduled);
        }
    }
    const double scheduledSpan = expected.back().atMs - expected.front().atMs;
    const double meanSignedError =
        pauseErrors.empty() ? 0 : signedErrorSum / static_cast<double>(pauseErrors.size());

    std::printf("bench_x11_timing: %d records (seed %u), %zu X events over %.0f ms\n", records,
                seed, events.size(), scheduledSpan);
    std::printf("  server time stamps are whole milliseconds: errors below 1 ms read as 0 or 1\n");
    std::printf(
        "  pauses (%zu of more than 0 ms): median error %.1f ms, worst %.1f ms (before event "
        "%zu), mean signed error %+.2f ms\n",
        pauseErrors.size(), median(pauseErrors), worstPause, worstPauseAt, meanSignedError);
    // The limit is inclusive because whole-millisecond stamps can show a nearly exact pause as 1
    // ms off.
    const auto withinOneMs = std::count_if(pauseErrors.begin(), pauseErrors.end(),
                                           [](double pauseError) { return pauseError <= 1.0; });
    std::printf("  pauses within 1 ms: %zd of %zu; 99th percentile error %.1f ms\n",
                static_cast<std::ptrdiff_t>(withinOneMs), pauseErrors.size(),
                percentile(pauseErrors, 0.99));
    std::printf("  first event %+.1f ms from its scheduled time; last event (drift) %+.1f ms\n",
                firstOffset, lastOffset);
    std::printf("  worst event against the schedule: %.1f ms\n", worstOffset);
    // max_element returns the end iterator for an empty range, which must not be dereferenced.
    if (!sendLateness.empty()) {
        std::printf(
            "  calls flushed after their scheduled time (player side, %zu calls): median %.3f ms, "
            "99th percentile %.3f ms, worst %.3f ms\n",
            sendLateness.size(), median(sendLateness), percentile(sendLateness, 0.99),
            *std::max_element(sendLateness.begin(), sendLateness.end()));
    }
    return 0;
}
