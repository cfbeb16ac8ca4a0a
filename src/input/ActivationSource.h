#pragma once

#include <cstdint>
#include <optional>

#include "model/KeyRecord.h"

namespace kelvora {

/// What the player and the activation poll see of the activation settings; the recogniser
/// (cls_speech) provides it from its copies of the list's activation type and input.
class ActivationSource {
public:
    virtual ~ActivationSource() = default;
    virtual std::uint8_t activationType() const = 0;
    /// Empty when the list never had an activation input.
    virtual const std::optional<KeyRecord>& activationKey() const = 0;
    /// Whether the activation input is held now.
    virtual bool isPressedActivation() = 0;
};

}  // namespace kelvora
