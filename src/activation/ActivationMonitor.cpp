/*
 * Turns the polled activation input into pause and resume calls. Each tick compares the state the
 * type asks for with vListening and goes through setListening only when they differ, so a long
 * hold does not resume or pause again at every poll. Push to toggle needs memory between polls,
 * which vToggleArmed holds.
 */
#include "activation/ActivationMonitor.h"

namespace kelvora {

ActivationMonitor::ActivationMonitor(const cls_command& model, ActivationSource& activation,
                                     RecognitionControl& recognition, ListeningIndicator& indicator)
    : model_(model), activation_(activation), recognition_(recognition), indicator_(indicator) {}

void ActivationMonitor::tick() {
    const std::uint8_t type = model_.vActivationType;
    if (type == kActivationAlways) {
        if (!vListening) {
            setListening(true);
        }
        return;
    }
    // With type 0 handled above, only 1 to 3 get past here, so default in both switches below
    // means push to toggle.
    if (type > kActivationPushToToggle) {
        return;
    }
    const bool pressed = activation_.isPressedActivation();
    if (pressed) {
        switch (type) {
            case kActivationPushToActivate:
                if (!vListening) {
                    setListening(true);
                }
                break;
            case kActivationPushToDeactivate:
                if (vListening) {
                    setListening(false);
                }
                break;
            default:
                // Holding for ten ticks just sets this ten times; the first tick after release
                // flips listening once and clears it.
                vToggleArmed = true;
                break;
        }
        return;
    }
    switch (type) {
        case kActivationPushToActivate:
            if (vListening) {
                setListening(false);
            }
            break;
        case kActivationPushToDeactivate:
            if (!vListening) {
                setListening(true);
            }
            break;
        default:
            if (vToggleArmed) {
                setListening(!vListening);
                vToggleArmed = false;
            }
            break;
    }
}

void ActivationMonitor::setListening(bool on) {
    vListening = on;
    if (on) {
        recognition_.ResumeRecognition();
    } else {
        recognition_.PauseRecognition();
    }
    indicator_.showListening(on);
}

// Unlike tick, does not look at vListening first, so recogniser and indicator are told the state
// even when the flag already matches.
void ActivationMonitor::setInitialListening() {
    switch (model_.vActivationType) {
        case kActivationAlways:
        case kActivationPushToDeactivate:
            setListening(true);
            break;
        case kActivationPushToActivate:
        case kActivationPushToToggle:
            setListening(false);
            break;
        default:
            break;
    }
}

}  // namespace kelvora
