/*
 * Answers position queries from a map whose entries are the attached joysticks, so a setter that
 * touches a missing id attaches it.
 */
#include "platform/fake/FakeJoystickDriver.h"

namespace kelvora {

std::uint32_t FakeJoystickDriver::joyGetNumDevs() {
    return numDevs_;
}

std::uint32_t FakeJoystickDriver::joyGetPosEx(std::uint32_t id, JOYINFOEX& info) {
    ++readCount_;
    // Checked first, so an attached id beyond the device count still gets JOYERR_PARMS. On either
    // error `info` is left as it was.
    if (id >= numDevs_) {
        return JOYERR_PARMS;
    }
    const auto found = attached_.find(id);
    if (found == attached_.end()) {
        return JOYERR_UNPLUGGED;
    }
    info = found->second;
    return JOYERR_NOERROR;
}

void FakeJoystickDriver::setNumDevs(std::uint32_t count) {
    numDevs_ = count;
}

void FakeJoystickDriver::plug(std::uint32_t id) {
    // Keeps the reading of a joystick already attached.
    attached_.try_emplace(id);
}

void FakeJoystickDriver::unplug(std::uint32_t id) {
    attached_.erase(id);
}

void FakeJoystickDriver::setReading(std::uint32_t id, const JOYINFOEX& reading) {
    attached_[id] = reading;
}

void FakeJoystickDriver::setButtons(std::uint32_t id, std::initializer_list<int> buttons) {
    JOYINFOEX& reading = attached_[id];
    reading.dwButtons = 0;
    reading.dwButtonNumber = 0;
    for (const int button : buttons) {
        // A larger number would shift past the width of the 32-bit mask, which is undefined.
        if (button >= 1 && button <= 32) {
            const std::uint32_t bit = std::uint32_t{1} << (button - 1);
            // A repeated button counts once: {1, 3, 3} gives mask 0x5 and count 2.
            if ((reading.dwButtons & bit) == 0) {
                reading.dwButtons |= bit;
                ++reading.dwButtonNumber;
            }
        }
    }
}

void FakeJoystickDriver::setPOV(std::uint32_t id, std::uint32_t pov) {
    attached_[id].dwPOV = pov;
}

}  // namespace kelvora
