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
    /// Hat readings of joysticks 0 .. installedJoys-1 (centred for one that cannot be read);
    /// nothing when installedJoys <= 0.
    std::optional<std::vector<std::int32_t>> getJoysInitialPOVState(std::int16_t installedJoys);
    /// The joystick string of what is held now on any joystick, "" when nothing is held.
    /// A later joystick wins over an earlier one, and on one joystick a hat away from its
    /// initial reading wins over buttons. Sets pressedBtns to the number of buttons held
    /// when a button is held and leaves it alone otherwise. A joystick that cannot be read
    /// reports nothing.
    std::string DoJoyDetection(std::int16_t installedJoys,
                               const std::optional<std::vector<std::int32_t>>& initialPOVstate,
                               std::int16_t& pressedBtns);
    bool joyIsButtonStatus(std::int16_t joyID, std::int32_t byteVal);
    bool joyIsPOVStatus(std::int16_t joyID, std::int32_t bytePOV);
    /// Decodes a joystick string; bytePOV / byteVal are -1 when it is not a hat / button input.
    /// Never fails: numbers are read leniently (no number reads as 0), with a point as the
    /// decimal separator whatever the locale; an id or angle too large for its field gives -1,
    /// and button numbers outside 1..32 add nothing to the mask.
    static void joyStringtoByte(const std::string& joyString, std::int16_t& joyID,
                                std::int32_t& bytePOV, std::int32_t& byteVal);

private:
    /// One fresh reading of joystick `joyID`; false when it cannot be read (negative ids
    /// name no joystick).
    bool readJoystick(std::int32_t joyID, JOYINFOEX& info);

    JoystickDriver& driver_;
};

}  // namespace kelvora
