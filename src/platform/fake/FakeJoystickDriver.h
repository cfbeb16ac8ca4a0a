#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>

#include "platform/Joystick.h"

namespace kelvora {

/// Joysticks held in memory for tests. Ids 0 .. joyGetNumDevs()-1 exist (16 unless set, as
/// winmm offers); an id answers only once a reading has been given to it, and answers
/// JOYERR_UNPLUGGED again after unplug().
class FakeJoystickDriver : public JoystickDriver {
public:
    std::uint32_t joyGetNumDevs() override;
    std::uint32_t joyGetPosEx(std::uint32_t id, JOYINFOEX& info) override;

    void setNumDevs(std::uint32_t count);
    /// Attaches joystick `id` at rest: no button down, hat centred.
    void plug(std::uint32_t id);
    void unplug(std::uint32_t id);
    /// Sets the whole reading of `id`, attaching it.
    void setReading(std::uint32_t id, const JOYINFOEX& reading);
    /// Holds exactly these buttons (numbered from 1) on `id`, attaching it; sets the mask and
    /// the count of buttons down, keeps the hat.
    void setButtons(std::uint32_t id, std::initializer_list<int> buttons);
    /// Sets the hat of `id` in hundredths of a degree, attaching it; keeps the buttons.
    void setPOV(std::uint32_t id, std::uint32_t pov);

    /// How many joyGetPosEx calls were made, answered or not.
    int readCount() const { return readCount_; }

private:
    std::uint32_t numDevs_ = 16;
    std::map<std::uint32_t, JOYINFOEX> attached_;
    int readCount_ = 0;
};

}  // namespace kelvora
