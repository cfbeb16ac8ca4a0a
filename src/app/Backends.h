#pragma once

#include <memory>
#include <string>

#include "editor/EditorServices.h"

namespace kelvora {

class AudioInputReport;
class InputCapture;
class Dialogs;
class EngineDialogs;
class QtDispatcher;
class ScriptedSpeechFeed;
class SettingsStore;
class SteadyClock;
class StopSwitch;
class X11Display;
class X11Guardian;
class X11InputInjector;
class X11StopKey;

/// The platform backends of one run of the program, created by main and handed to the frame,
/// the start screen and the editor window through their constructors. Members are destroyed
/// in reverse order: the speech engine (and its workers) before the dispatcher they post to,
/// the input backends before the X display they use, the injector before the guardian it
/// reports to, the stop key before the switch it presses.
struct Backends {
    std::unique_ptr<X11Display> display;
    /// Null when kelvora-guardian could not be started (a warning says so).
    std::unique_ptr<X11Guardian> guardian;
    std::unique_ptr<X11InputInjector> injector;
    std::unique_ptr<KeyboardLayout> layout;
    std::unique_ptr<KeyState> keyState;
    std::unique_ptr<JoystickDriver> joystickDriver;
    std::unique_ptr<SteadyClock> clock;
    std::unique_ptr<StopSwitch> stopSwitch;
    /// Null when the stop key is off or could not be grabbed (a warning says so).
    std::unique_ptr<X11StopKey> stopKey;
    std::unique_ptr<QtDispatcher> dispatcher;
    /// Recording keystrokes: what the user performs anywhere on the desktop.
    std::unique_ptr<InputCapture> inputCapture;
    std::unique_ptr<AudioInputReport> audioInput;
    std::unique_ptr<SpeechEngine> engine;
    /// Test hook only (KELVORA_SPEECH_ENGINE=scripted): says what a test script asks for.
    std::unique_ptr<ScriptedSpeechFeed> scriptedFeed;

    Backends();
    ~Backends();
    Backends(const Backends&) = delete;
    Backends& operator=(const Backends&) = delete;

    /// Opens the X display `displayName` ("" for $DISPLAY) for the input backends. Null, with
    /// `error` saying why, when it cannot be opened or lacks what sending input needs.
    static std::unique_ptr<X11Display> openDisplay(const std::string& displayName,
                                                   std::string& error);

    /// Creates every backend on `display`. Needs a QCoreApplication (the dispatcher posts to
    /// its event loop).
    ///
    /// The speech engine is PocketSphinx on the session's default microphone, tuned by the
    /// user's speech settings in `settings` (see readSpeechSettings). For tests only,
    /// KELVORA_SPEECH_ENGINE=scripted selects the scripted engine fed from the file named by
    /// KELVORA_SPEECH_SCRIPT (see ScriptedSpeechFeed).
    ///
    /// It also starts the guardian that releases held keys if the program is killed, and grabs
    /// the stop key of the playback settings; what fails there is said on standard error and
    /// the program runs without it.
    ///
    /// `engineDialogs` (borrowed, may be null) shows the speech engine's own dialogs; the
    /// engine reads `settings` again when one of them has changed the speech settings.
    static std::unique_ptr<Backends> create(std::unique_ptr<X11Display> display,
                                            SettingsStore& settings,
                                            EngineDialogs* engineDialogs = nullptr);

    /// The stop key's X keysym name from the setting [playback] stop-key: "Pause" when absent,
    /// empty when it is "none" or empty (no stop key).
    static std::string stopKeySetting(SettingsStore& settings);

    /// The editor window's view of these backends.
    EditorServices editorServices(Dialogs& dialogs, const std::string& webSiteAddress) const;
};

}  // namespace kelvora
