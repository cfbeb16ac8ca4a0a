#pragma once

#include <optional>

#include "activation/cls_joystick.h"
#include "model/KeyRecord.h"
#include "platform/KeyState.h"
#include "platform/KeyboardLayout.h"

namespace kelvora {

/// Tells whether an activation input is held now: a key combination, a mouse button or a
/// joystick button combination or hat direction. The recogniser owns one and answers its
/// isPressedActivation with it.
class ActivationInput {
public:
    ActivationInput(KeyState& keyState, KeyboardLayout& layout, cls_joystick& joystick);

    /// Held or not, right now. A missing input, a mouse name that cannot serve as activation
    /// input, a joystick string naming neither a hat nor buttons, a joystick that cannot be
    /// read and a character no key types all count as not held.
    ///
    /// For a key combination the modifiers must match exactly: Shift, Ctrl and Alt must each
    /// be down when the input asks for them and up when it does not, so "Ctrl + q" is not held
    /// while Shift is down too. An input with modifiers alone (empty key name) is held exactly
    /// while that set of modifiers is down.
    bool isPressedActivation(const std::optional<KeyRecord>& activationKey);

private:
    bool isDown(int virtualKey);

    KeyState& keyState_;
    KeyboardLayout& layout_;
    cls_joystick& joystick_;
};

}  // namespace kelvora
