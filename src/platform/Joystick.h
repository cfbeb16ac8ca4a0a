#pragma once

#include <cstdint>

namespace kelvora {

inline constexpr std::uint32_t JOY_RETURNALL = 0xFF;
inline constexpr std::uint32_t JOYERR_NOERROR = 0;
inline constexpr std::uint32_t JOYERR_PARMS = 165;  ///< no such joystick id
inline constexpr std::uint32_t JOYERR_UNPLUGGED = 167;
inline constexpr std::uint32_t JOY_POVCENTERED = 65535;

/// One joystick reading, after winmm's JOYINFOEX (52 bytes on Windows).
struct JOYINFOEX {
    std::uint32_t dwSize = 52;
    std::uint32_t dwFlags = JOY_RETURNALL;
    std::uint32_t dwXpos = 0;
    std::uint32_t dwYpos = 0;
    std::uint32_t dwZpos = 0;
    std::uint32_t dwRpos = 0;
    std::uint32_t dwUpos = 0;
    std::uint32_t dwVpos = 0;
    std::uint32_t dwButtons = 0;       ///< bit k-1 set while button k is down
    std::uint32_t dwButtonNumber = 0;  ///< how many buttons are down
    /// hat, hundredths of a degree clockwise from forward; 65535 centred
    std::uint32_t dwPOV = JOY_POVCENTERED;
    std::uint32_t dwReserved1 = 0;
    std::uint32_t dwReserved2 = 0;
};

/// Joystick reading, shaped after winmm's joyGetNumDevs and joyGetPosEx.
/// A backend reads the device afresh on every joyGetPosEx call and never hands out a stale
/// reading: a joystick that has gone away answers JOYERR_UNPLUGGED. An id keeps naming the
/// same device for as long as that device stays attached.
class JoystickDriver {
public:
    virtual ~JoystickDriver() = default;
    /// Number of joystick ids the driver supports (ids 0 .. n-1); not all need be attached.
    virtual std::uint32_t joyGetNumDevs() = 0;
    /// Fills `info` for joystick `id`; returns JOYERR_NOERROR (0) when the reading is valid.
    virtual std::uint32_t joyGetPosEx(std::uint32_t id, JOYINFOEX& info) = 0;
};

}  // namespace kelvora
