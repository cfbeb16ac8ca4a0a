#pragma once

#include <string>

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/InputCapture.h"
#include "platform/InputInjector.h"
#include "platform/Joystick.h"
#include "platform/KeyState.h"
#include "platform/KeyboardLayout.h"
#include "platform/SpeechEngine.h"

namespace kelvora {

class AudioInputReport;
class StopSwitch;

/// What the editor window works through while a list is open: the speech engine its
/// recogniser runs on, the input it plays commands into, the key and joystick state the
/// activation poll reads, the clock playback waits on, and the message and file dialogs.
/// The program hands in the real backends, tests their fakes. All are borrowed and outlive
/// every editor window.
struct EditorServices {
    SpeechEngine& engine;
    InputInjector& injector;
    KeyboardLayout& layout;
    KeyState& keyState;
    Clock& clock;
    JoystickDriver& joystickDriver;
    Dialogs& dialogs;
    /// The product web site: opened from the about box, named in the no-engine message.
    std::string webSiteAddress;
    /// Where the engine reports whether audio arrives from the microphone; may be null when the
    /// engine has no such report (the scripted engine of the tests).
    AudioInputReport* audioInput = nullptr;
    /// The stop key's switch; may be null (no stop key).
    StopSwitch* stopSwitch = nullptr;
    /// What the user performs on the desktop, for recording keystrokes; may be null (no
    /// recording).
    InputCapture* inputCapture = nullptr;
};

}  // namespace kelvora
