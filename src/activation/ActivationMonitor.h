#pragma once

#include <cstdint>

#include "input/ActivationSource.h"
#include "model/cls_command.h"

namespace kelvora {

/// The recogniser's side of listening: pausing and resuming recognition.
class RecognitionControl {
public:
    virtual ~RecognitionControl() = default;
    virtual void PauseRecognition() = 0;
    virtual void ResumeRecognition() = 0;
};

/// The editor window's side of listening: the "listening" / "not listening" pictures, exactly
/// one of which is visible once the state has been set.
class ListeningIndicator {
public:
    virtual ~ListeningIndicator() = default;
    virtual void showListening(bool listening) = 0;
};

/// The activation poll of the editor window: every 50 ms (tick) it reads the list's activation
/// type and, unless the list is always active, whether the activation input is held, and
/// pauses or resumes recognition accordingly:
///
///   type 0 (always active)      listens always; the input is never read
///   type 1 (push to activate)   listens while the input is held
///   type 2 (push to deactivate) listens except while the input is held
///   type 3 (push to toggle)     each press-and-release flips listening, at the release
///
/// Any other type changes nothing. The type is read from the model at every tick, so a change
/// of mode in the options takes effect at the next tick.
class ActivationMonitor {
public:
    static constexpr int kPollIntervalMs = 50;

    ActivationMonitor(const cls_command& model, ActivationSource& activation,
                      RecognitionControl& recognition, ListeningIndicator& indicator);

    /// Recognition is currently resumed.
    bool vListening = false;
    /// Push to toggle: the input has been seen held and the toggle waits for its release.
    bool vToggleArmed = false;

    /// One poll; the editor window calls it every kPollIntervalMs.
    void tick();
    /// Switches listening on or off: the recogniser resumes or pauses, the pictures follow.
    void setListening(bool on);
    /// The state a freshly loaded list starts in: listening for types 0 and 2, not listening
    /// for types 1 and 3, untouched for any other type.
    void setInitialListening();
    /// The editor window was activated: a press seen before no longer arms the toggle.
    void windowActivated() { vToggleArmed = false; }

private:
    const cls_command& model_;
    ActivationSource& activation_;
    RecognitionControl& recognition_;
    ListeningIndicator& indicator_;
};

}  // namespace kelvora
