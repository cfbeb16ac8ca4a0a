#pragma once

#include <memory>
#include <string>

#include "editor/EditorServices.h"

namespace kelvora {

class AudioInputReport;
class Dialogs;
class QtDispatcher;
class ScriptedSpeechFeed;
class SettingsStore;
class SteadyClock;
class X11Display;
class X11InputInjector;

/// The platform backends of one run of the program, created by main and handed to the frame,
/// the start screen and the editor window through their constructors. Members are destroyed
/// in reverse order: the speech engine (and its workers) before the dispatcher they post to,
/// the input backends before the X display they use.
struct Backends {
    std::unique_ptr<X11Display> display;
    std::unique_ptr<X11InputInjector> injector;
    std::unique_ptr<KeyboardLayout> layout;
    std::unique_ptr<KeyState> keyState;
    std::unique_ptr<JoystickDriver> joystickDriver;
    std::unique_ptr<SteadyClock> clock;
    std::unique_ptr<QtDispatcher> dispatcher;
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
    static std::unique_ptr<Backends> create(std::unique_ptr<X11Display> display,
                                            SettingsStore& settings);

    /// The editor window's view of these backends.
    EditorServices editorServices(Dialogs& dialogs, const std::string& webSiteAddress) const;
};

}  // namespace kelvora
