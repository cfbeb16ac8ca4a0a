#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Joystick.h"

namespace kelvora {

/// Joystick reading, detection and the text form of joystick inputs ("JOY0 BTN 1+3",
/// "JOY1 HAT 90"). Keeps no state of its own: every call reads the device afresh.
/// A joystick that cannot be read counts as not installed and not held.
class cls_joystick {
public:
    explicit cls_joystick(JoystickDriver& driver);

    std::int16_t countInstalledJoys();
    /// Hat readings of joysticks 0 .. installedJoys-1; nothing when installedJoys <= 0.
    std::optional<std::vector<std::int32_t>> getJoysInitialPOVState(std::int16_t installedJoys);
    /// The joystick string of what is held now on any joystick, "" when nothing is held.
    /// Sets pressedBtns to the number of buttons held when a button is held.
    std::string DoJoyDetection(std::int16_t installedJoys,
                               const std::optional<std::vector<std::int32_t>>& initialPOVstate,
                               std::int16_t& pressedBtns);
    bool joyIsButtonStatus(std::int16_t joyID, std::int32_t byteVal);
    bool joyIsPOVStatus(std::int16_t joyID, std::int32_t bytePOV);
    /// Decodes a joystick string; bytePOV / byteVal are -1 when it is not a hat / button input.
    static void joyStringtoByte(const std::string& joyString, std::int16_t& joyID,
                                std::int32_t& bytePOV, std::int32_t& byteVal);

private:
    JoystickDriver& driver_;
};

}  // namespace kelvora
