#pragma once

#include <cstdint>
#include <vector>

#include "platform/Joystick.h"

namespace kelvora {

/// Joysticks read through SDL2's joystick API.
///
/// The object owns SDL's joystick subsystem: the constructor starts it and the destructor
/// closes every device it opened and stops it again (SDL counts these, so other owners in the
/// process keep theirs). Every call first lets SDL update its devices, so a joystick plugged in
/// while the program runs gets an id at the next call, and one pulled out answers
/// JOYERR_UNPLUGGED from then on instead of its last reading. Background events are allowed,
/// because the activation poll reads the joystick while a game has the focus.
///
/// Ids: SDL numbers its devices in two ways, and neither suits a joystick string stored in a
/// command list. Device indexes shift down whenever an earlier device goes away, so "JOY1"
/// would silently start meaning another joystick; instance ids are never reused, so a
/// joystick plugged back in would never be JOY0 again. The driver therefore keeps a table of
/// slots, as winmm does: a newly seen device takes the lowest free slot and keeps it for as
/// long as it stays attached; a removed device frees its slot for the next one. Devices
/// present at start fill the slots in SDL's device order. joyGetNumDevs is the size of the
/// table, which may include free slots.
class SdlJoystickDriver : public JoystickDriver {
public:
    SdlJoystickDriver();
    ~SdlJoystickDriver() override;
    SdlJoystickDriver(const SdlJoystickDriver&) = delete;
    SdlJoystickDriver& operator=(const SdlJoystickDriver&) = delete;

    /// False when SDL's joystick subsystem could not be started; the driver then has no ids.
    bool initialized() const { return initialized_; }

    std::uint32_t joyGetNumDevs() override;
    /// dwButtons has bit k-1 for button k (the first 32 buttons), dwButtonNumber counts those
    /// that are down, dwPOV is hat 0 in hundredths of a degree clockwise from up (65535 when
    /// centred or when the device has no hat), and the first six axes fill dwXpos .. dwVpos
    /// in 0 .. 65535.
    std::uint32_t joyGetPosEx(std::uint32_t id, JOYINFOEX& info) override;

private:
    struct Slot;

    /// Lets SDL update device states and its device list, closes the devices that went away
    /// and opens the ones that appeared.
    void refreshDevices();

    bool initialized_ = false;
    std::vector<Slot> slots_;
};

}  // namespace kelvora
