/*
 * Builds the platform objects of one run and wires them together. The display that openDisplay has
 * checked is moved into create, which adds the rest in dependency order, so that each reference or
 * raw pointer passed on names an object that already exists. A guardian or stop key that fails
 * leaves a null member and a line on standard error, and construction goes on. editorServices then
 * lends the finished set to the editor.
 */
#include "app/Backends.h"

#include <QString>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/QtDispatcher.h"
#include "app/ScriptedSpeechFeed.h"
#include "editor/AudioInputReport.h"
#include "input/StopSwitch.h"
#include "platform/SettingsStore.h"
#include "platform/SteadyClock.h"
#include "platform/fake/ScriptedSpeechEngine.h"
#include "platform/pocketsphinx/PocketSphinxEngine.h"
#include "platform/pocketsphinx/VoiceTraining.h"
#include "platform/sdl/SdlJoystickDriver.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Guardian.h"
#include "platform/x11/X11InputCapture.h"
#include "platform/x11/X11InputInjector.h"
#include "platform/x11/X11KeyState.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "platform/x11/X11StopKey.h"

namespace kelvora {

namespace {

constexpr const char* kDefaultStopKey = "Pause";

// Strips spaces and tabs from both ends. For " \tF12 " the first kept character is at 2 and the
// last at 4, so the length is 4 - 2 + 1 = 3 and "F12" remains.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Text that is empty or all blanks must leave here: npos as a start position would make substr
    // throw.
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Defined here, where the member types are complete: the header only forward-declares them, and
// unique_ptr needs the full type to delete its object.
Backends::Backends() = default;
Backends::~Backends() = default;

std::string Backends::stopKeySetting(SettingsStore& settings) {
    const std::optional<std::string> value = settings.GetSetting("KELVORA", "playback", "stop-key");
    if (!value) {
        return kDefaultStopKey;
    }
    // A setting that is present but blank becomes "" and turns the key off; only an absent one
    // gives the default. The comparison with "none" is exact, so "None" is passed on as a key
    // name.
    const std::string name = trimmed(*value);
    return name == "none" ? "" : name;
}

std::unique_ptr<X11Display> Backends::openDisplay(const std::string& displayName,
                                                  std::string& error) {
    std::unique_ptr<X11Display> display = X11Display::open(displayName, error);
    if (!display) {
        return nullptr;
    }
    // Without XTEST no keystroke can be sent, and without XKB no key name can be found on
    // the keyboard; XInput 2 only adds the state of mouse buttons 4 and 5, so it may lack.
    if (!display->hasXTest() || !display->hasXkb()) {
        // The name comes from the display itself, since displayName may be "" for the default
        // display.
        error = "The X display \"" + display->name() + "\" lacks " + display->missingExtensions() +
                ", which sending keystrokes needs.";
        return nullptr;
    }
    return display;
}

// `display` must not be null, as it is dereferenced at once. `settings` is kept by reference in
// the engine's reload callback, so the store must outlive the returned object.
std::unique_ptr<Backends> Backends::create(std::unique_ptr<X11Display> display,
                                           SettingsStore& settings, EngineDialogs* engineDialogs) {
    auto backends = std::make_unique<Backends>();
    backends->display = std::move(display);
    std::string error;
    backends->guardian =
        X11Guardian::start(X11Guardian::defaultHelperPath(), backends->display->name(), error);
    if (!backends->guardian) {
        std::fprintf(stderr,
                     "kelvora: %s; keys held when the program is killed stay down until the "
                     "next start\n",
                     error.c_str());
    }
    backends->injector = std::make_unique<X11InputInjector>(*backends->display);
    // The pointer is null when the guardian did not start.
    backends->injector->setGuardian(backends->guardian.get());
    backends->layout = std::make_unique<X11KeyboardLayout>(*backends->display);
    backends->keyState = std::make_unique<X11KeyState>(*backends->display);
    backends->joystickDriver = std::make_unique<SdlJoystickDriver>();
    backends->clock = std::make_unique<SteadyClock>();
    backends->stopSwitch = std::make_unique<StopSwitch>();
    std::string stopKeyName = stopKeySetting(settings);
    // 0 stands for "no key" throughout: it is the value when the setting turns the key off and
    // also what marks a name that was not found.
    unsigned stopKeycode = 0;
    if (!stopKeyName.empty()) {
        stopKeycode = X11StopKey::keycodeFor(*backends->display, stopKeyName);
        if (stopKeycode == 0) {
            std::fprintf(stderr,
                         "kelvora: playback setting stop-key \"%s\" names no key of this "
                         "keyboard; kept the default %s\n",
                         stopKeyName.c_str(), kDefaultStopKey);
            // The name is replaced together with the keycode, so that a later message about a
            // failed start names the key that was really tried.
            stopKeyName = kDefaultStopKey;
            stopKeycode = X11StopKey::keycodeFor(*backends->display, stopKeyName);
        }
    }
    // Still 0 when the key is off or when the default name was not found either; stopKey then
    // stays null.
    if (stopKeycode != 0) {
        // The callback outlives this function, so it captures the raw address of the switch. That
        // address stays valid because Backends owns the switch and destroys it after the stop key.
        StopSwitch* stopSwitch = backends->stopSwitch.get();
        backends->stopKey = X11StopKey::start(
            backends->display->name(), stopKeycode, [stopSwitch] { stopSwitch->press(); }, error);
        if (!backends->stopKey) {
            std::fprintf(stderr, "kelvora: no stop key (%s): %s\n", stopKeyName.c_str(),
                         error.c_str());
        }
    }
    // Has to exist before the input capture and the speech engine, which both receive a reference
    // to it.
    backends->dispatcher = std::make_unique<QtDispatcher>();
    backends->inputCapture =
        std::make_unique<X11InputCapture>(backends->display->name(), *backends->dispatcher);
    backends->audioInput = std::make_unique<AudioInputReport>();

    // Only the exact value "scripted" selects this branch. It returns early, so no speech settings
    // are read and `engineDialogs` is not used.
    if (qEnvironmentVariable("KELVORA_SPEECH_ENGINE") == QLatin1String("scripted")) {
        auto scripted = std::make_unique<ScriptedSpeechEngine>();
        // The feed is bound to the engine before ownership moves to `engine`. Moving a unique_ptr
        // does not move the object it owns, so the feed's reference stays good; the feed is also
        // destroyed before the engine.
        backends->scriptedFeed = std::make_unique<ScriptedSpeechFeed>(
            *scripted, qEnvironmentVariable("KELVORA_SPEECH_SCRIPT"));
        backends->engine = std::move(scripted);
        return backends;
    }

    PocketSphinxConfig config;
    // What the engine learnt about the microphone's sound is kept between runs.
    config.cepstralMeanPath = defaultCepstralMeanPath();
    // So is how the speaker's voice sits on the frequency axis.
    config.speakerWarpPath = defaultSpeakerWarpPath();
    // Needs speakerWarpPath, which is set just above.
    config.speakerWarp = readSpeakerWarp(config.speakerWarpPath);
    // Voice training keeps the user's recordings and what it learnt from them.
    config.voiceProfilePath = defaultVoiceProfilePath();
    // ... and the acoustic model's adaptation to the voice, when training kept one.
    config.speakerTransformPath = voiceProfileTransformPath(config.voiceProfilePath);
    std::vector<std::string> problems;
    // Problems found in the settings are printed one by one and do not stop the start.
    readSpeechSettings(settings, config, problems);
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "kelvora: %s\n", problem.c_str());
    }
    // Captured as a raw pointer by the status callback below; audioInput is declared before engine
    // and so outlives it.
    AudioInputReport* report = backends->audioInput.get();
    // A missing microphone or sound server does not stop the program: the engine reports it
    // (on the user-interface thread) and keeps looking for it.
    backends->engine = std::make_unique<PocketSphinxEngine>(
        config, *backends->dispatcher, AudioSourceFactory{},
        [report](const AudioInputStatus& status) {
            report->report(status.available, QString::fromStdString(status.message),
                           QString::fromStdString(status.warning));
        },
        engineDialogs,
        [&settings](PocketSphinxConfig& fresh) {
            // Voice training may have changed the warp since the start.
            fresh.speakerWarp = readSpeakerWarp(fresh.speakerWarpPath);
            std::vector<std::string> unused;
            readSpeechSettings(settings, fresh, unused);
            // Despite the vector's name, its messages are printed just as at the start.
            for (const std::string& problem : unused) {
                std::fprintf(stderr, "kelvora: %s\n", problem.c_str());
            }
        });
    return backends;
}

// Call it only on an object made by create, since the members are dereferenced without a check.
// The last three entries are borrowed raw pointers, so the Backends object must outlive their use.
EditorServices Backends::editorServices(Dialogs& dialogs, const std::string& webSiteAddress) const {
    return EditorServices{*engine,          *injector,        *layout,           *keyState,
                          *clock,           *joystickDriver,  dialogs,           webSiteAddress,
                          audioInput.get(), stopSwitch.get(), inputCapture.get()};
}

}  // namespace kelvora
