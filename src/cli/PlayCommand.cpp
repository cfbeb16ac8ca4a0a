// kelvora-cli play: plays the keystrokes of one command of a list, as the recogniser plays a
// recognised command, into the X display or, with --dry-run, as a timed trace of events.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "activation/ActivationInput.h"
#include "activation/cls_joystick.h"
#include "cli/Commands.h"
#include "input/ActionPlayer.h"
#include "model/cls_command.h"
#include "platform/SteadyClock.h"
#include "platform/StopOnSignal.h"
#include "platform/fake/FakeInputRecorder.h"
#include "platform/fake/FakeKeyState.h"
#include "platform/fake/FakeKeyboardLayout.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Guardian.h"
#include "platform/x11/X11InputInjector.h"
#include "platform/x11/X11KeyState.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "platform/x11/X11StopKey.h"

namespace kelvora::cli {

namespace {

constexpr const char* kUsage = "play FILE N [--dry-run] [--stop-key=KEYSYM|none]";
// The equals sign is part of the prefix, so a plain "--stop-key" does not match and is refused as
// an unknown option.
constexpr const char* kStopKeyOption = "--stop-key=";

struct PlayArguments {
    std::string file;
    std::int32_t commandNumber = 0;
    bool dryRun = false;
    /// The X keysym name of the key that stops playing; empty for none.
    std::string stopKey = "Pause";
};

// Options may stand before, between or after FILE and N, because the positional arguments are
// collected separately and counted at the end. Returns nullopt for each kind of bad usage; runPlay
// then prints the usage line.
std::optional<PlayArguments> parseArguments(const std::vector<std::string>& args) {
    PlayArguments parsed;
    std::vector<std::string> positional;
    for (const std::string& arg : args) {
        if (arg == "--dry-run") {
            parsed.dryRun = true;
        } else if (arg.starts_with(kStopKeyOption)) {
            parsed.stopKey = arg.substr(std::string_view(kStopKeyOption).size());
            // An empty name means "no stop key" from here on, so the word "none" is turned into
            // it. An option with nothing after the equals sign is refused, so that a forgotten
            // name does not silently switch the stop key off.
            if (parsed.stopKey == "none") {
                parsed.stopKey.clear();
            } else if (parsed.stopKey.empty()) {
                return std::nullopt;
            }
        } else if (arg.starts_with("--")) {
            // Must come after the known options, which begin with the same two dashes. An argument
            // with a single dash passes as positional.
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        return std::nullopt;
    }
    parsed.file = positional[0];
    const std::string& number = positional[1];
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), parsed.commandNumber);
    // The whole text has to be a number: "3x" parses as 3 but stops before the x, and is refused.
    // Empty text and values too large for the type set the error code. Whether the list has such a
    // command is checked later, in runPlay.
    if (error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return parsed;
}

/// The player tests the activation input only when it is a key, so no joystick is ever read
/// here; this driver stands for "no joystick attached".
class NoJoysticks : public JoystickDriver {
public:
    std::uint32_t joyGetNumDevs() override { return 0; }
    std::uint32_t joyGetPosEx(std::uint32_t, JOYINFOEX&) override { return JOYERR_UNPLUGGED; }
};

/// The list's activation settings, as the recogniser copies them from the model.
class ListActivation : public ActivationSource {
public:
    ListActivation(const cls_command& model, KeyState& keyState, KeyboardLayout& layout)
        : model_(model), joystick_(joysticks_), input_(keyState, layout, joystick_) {}

    std::uint8_t activationType() const override { return model_.vActivationType; }
    const std::optional<KeyRecord>& activationKey() const override { return model_.vActivationKey; }
    bool isPressedActivation() override { return input_.isPressedActivation(activationKey()); }

private:
    // A reference, so the model must outlive this object. The members below are built in
    // declaration order: joystick_ takes joysticks_ and input_ takes joystick_, so they must stay
    // in this order.
    const cls_command& model_;
    NoJoysticks joysticks_;
    cls_joystick joystick_;
    ActivationInput input_;
};

/// Plays the records as the recogniser does: one timeline, 30 ms after each record. Returns
/// false when the clock reported a stop.
bool playCommand(ActionPlayer& player, const KeyList& keys) {
    player.beginSequence();
    for (const KeyRecord& record : keys) {
        // A stop during the keystroke skips its pause, and a stop during either one drops the
        // remaining records. The pause also follows the last record, so 3 records include 3 pauses
        // of 30 ms, 90 ms in total.
        if (!player.playKeystroke(record) || !player.pause(ActionPlayer::kFixedPauseMs)) {
            return false;
        }
    }
    return true;
}

// Recorder and player share one virtual clock, which gives the trace its times. Nothing here
// requests a stop on that clock, so the result of playCommand is not looked at. The trace is
// printed once the whole command has been played.
int playDry(const Invocation& call, const cls_command& model, const KeyList& keys) {
    VirtualClock clock;
    FakeInputRecorder recorder(clock);
    FakeKeyboardLayout layout;
    FakeKeyState keyState;
    ListActivation activation(model, keyState, layout);
    ActionPlayer player(recorder, layout, clock, activation);
    playCommand(player, keys);
    for (const std::string& line : recorder.traceLines()) {
        call.out << line << "\n";
    }
    return kExitOk;
}

int playOnDisplay(const Invocation& call, const cls_command& model, const KeyList& keys,
                  const std::string& stopKeyName) {
    // Declared first, and so destroyed last, because the signal and stop key callbacks below hold
    // references to it.
    SteadyClock clock;
    // From here on an interrupt stops playing instead of ending the program with keys down.
    StopOnSignal stopper([&clock] { clock.requestStop(); });
    std::string error;
    const std::unique_ptr<X11Display> display = X11Display::open("", error);
    if (!display) {
        call.err << "kelvora-cli: " << error << "\n";
        return kExitFailure;
    }
    if (const std::string missing = display->missingExtensions(); !missing.empty()) {
        call.err << "kelvora-cli: the X server lacks " << missing << "\n";
        return kExitFailure;
    }
    // Declared before the injector, which reports to it until it is destroyed.
    const std::unique_ptr<X11Guardian> guardian =
        X11Guardian::start(X11Guardian::defaultHelperPath(), display->name(), error);
    // Playing goes on without a guardian, after this warning; a missing display or extension, by
    // contrast, ends the run.
    if (!guardian) {
        call.err << "kelvora-cli: " << error << "; keys held if this is killed stay down\n";
    }
    // Set by the stop key's callback and read after playing, to tell that stop from one caused by
    // a signal.
    std::atomic<bool> stopKeyPressed{false};
    std::unique_ptr<X11StopKey> stopKey;
    if (!stopKeyName.empty()) {
        const unsigned keycode = X11StopKey::keycodeFor(*display, stopKeyName);
        // Keycode 0 means the name matches no key. This counts as a usage error and returns before
        // any key is played.
        if (keycode == 0) {
            call.err << "kelvora-cli: the stop key \"" << stopKeyName
                     << "\" names no key of this keyboard\n";
            return kExitUsage;
        }
        stopKey = X11StopKey::start(
            display->name(), keycode,
            [&clock, &stopKeyPressed] {
                // Set before the stop is requested: once playCommand returns because of that stop,
                // the flag is already true. In the opposite order the report below could blame a
                // signal.
                stopKeyPressed = true;
                clock.requestStop();
            },
            error);
        // A valid key that cannot be watched only gives a warning, and playing goes on; SIGINT or
        // SIGTERM can still stop it.
        if (!stopKey) {
            call.err << "kelvora-cli: no stop key (" << stopKeyName << "): " << error << "\n";
        }
    }
    X11KeyboardLayout layout(*display);
    X11KeyState keyState(*display);
    X11InputInjector injector(*display);
    // Passes a bare pointer; ownership stays with the local variable, which is null when the
    // guardian did not start.
    injector.setGuardian(guardian.get());
    ListActivation activation(model, keyState, layout);
    ActionPlayer player(injector, layout, clock, activation);

    const bool finished = playCommand(player, keys);
    // Runs after a complete command as well as after a stop, and before the messages below, which
    // tell the user that everything has been released.
    injector.releaseAll();
    if (finished) {
        return kExitOk;
    }
    // Checked before the signal, so the stop key is the one reported if both arrived.
    if (stopKeyPressed) {
        call.err << "kelvora-cli: stopped by the stop key (" << stopKeyName
                 << "); every key and button released\n";
        return kExitFailure;
    }
    const int signal = stopper.signal();
    call.err << "kelvora-cli: stopped by " << (signal == SIGINT ? "SIGINT" : "SIGTERM")
             << "; every key and button released\n";
    // Follows the shell convention for a program ended by a signal: SIGINT (2) gives 130 and
    // SIGTERM (15) gives 143.
    return 128 + signal;
}

}  // namespace

int runPlay(const Invocation& call) {
    const std::optional<PlayArguments> arguments = parseArguments(call.args);
    if (!arguments) {
        call.err << "usage: kelvora-cli " << kUsage << "\n";
        return kExitUsage;
    }
    cls_command model;
    std::string error;
    if (!model.LoadCommands(arguments->file, error)) {
        call.err << "kelvora-cli: cannot read " << error << "\n";
        return kExitFailure;
    }
    const KeyList* keys = model.keys(arguments->commandNumber);
    // N counts from 1, as in the dump command's loop. The pointer refers to the list held by the
    // model, which therefore stays alive in this function until playing returns.
    if (keys == nullptr) {
        call.err << "kelvora-cli: " << arguments->file << " has no command "
                 << arguments->commandNumber << " (it has " << model.commandCount()
                 << " commands)\n";
        return kExitFailure;
    }
    // A dry run opens no display and ignores the stop key, even one given explicitly, so an
    // unknown key name goes unreported there.
    return arguments->dryRun ? playDry(call, model, *keys)
                             : playOnDisplay(call, model, *keys, arguments->stopKey);
}

}  // namespace kelvora::cli
