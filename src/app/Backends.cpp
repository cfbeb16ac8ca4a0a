#include "app/Backends.h"

#include <QString>

#include <cstdio>
#include <string>
#include <vector>

#include "app/QtDispatcher.h"
#include "app/ScriptedSpeechFeed.h"
#include "editor/AudioInputReport.h"
#include "platform/SteadyClock.h"
#include "platform/fake/ScriptedSpeechEngine.h"
#include "platform/pocketsphinx/PocketSphinxEngine.h"
#include "platform/sdl/SdlJoystickDriver.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11InputInjector.h"
#include "platform/x11/X11KeyState.h"
#include "platform/x11/X11KeyboardLayout.h"

namespace kelvora {

Backends::Backends() = default;
Backends::~Backends() = default;

std::unique_ptr<X11Display> Backends::openDisplay(const std::string& displayName,
                                                  std::string& error) {
    std::unique_ptr<X11Display> display = X11Display::open(displayName, error);
    if (!display) {
        return nullptr;
    }
    // Without XTEST no keystroke can be sent, and without XKB no key name can be found on
    // the keyboard; XInput 2 only adds the state of mouse buttons 4 and 5, so it may lack.
    if (!display->hasXTest() || !display->hasXkb()) {
        error = "The X display \"" + display->name() + "\" lacks " + display->missingExtensions() +
                ", which sending keystrokes needs.";
        return nullptr;
    }
    return display;
}

std::unique_ptr<Backends> Backends::create(std::unique_ptr<X11Display> display,
                                           SettingsStore& settings) {
    auto backends = std::make_unique<Backends>();
    backends->display = std::move(display);
    backends->injector = std::make_unique<X11InputInjector>(*backends->display);
    backends->layout = std::make_unique<X11KeyboardLayout>(*backends->display);
    backends->keyState = std::make_unique<X11KeyState>(*backends->display);
    backends->joystickDriver = std::make_unique<SdlJoystickDriver>();
    backends->clock = std::make_unique<SteadyClock>();
    backends->dispatcher = std::make_unique<QtDispatcher>();
    backends->audioInput = std::make_unique<AudioInputReport>();

    if (qEnvironmentVariable("KELVORA_SPEECH_ENGINE") == QLatin1String("scripted")) {
        auto scripted = std::make_unique<ScriptedSpeechEngine>();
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
    config.speakerWarp = readSpeakerWarp(config.speakerWarpPath);
    std::vector<std::string> problems;
    readSpeechSettings(settings, config, problems);
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "kelvora: %s\n", problem.c_str());
    }
    AudioInputReport* report = backends->audioInput.get();
    // A missing microphone or sound server does not stop the program: the engine reports it
    // (on the user-interface thread) and keeps looking for it.
    backends->engine = std::make_unique<PocketSphinxEngine>(
        config, *backends->dispatcher, AudioSourceFactory{},
        [report](const AudioInputStatus& status) {
            report->report(status.available, QString::fromStdString(status.message));
        });
    return backends;
}

EditorServices Backends::editorServices(Dialogs& dialogs, const std::string& webSiteAddress) const {
    return EditorServices{*engine,         *injector, *layout,        *keyState,       *clock,
                          *joystickDriver, dialogs,   webSiteAddress, audioInput.get()};
}

}  // namespace kelvora
