#pragma once

#include <cstdint>

namespace kelvora {

inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_XBUTTON1 = 0x05;
inline constexpr int VK_XBUTTON2 = 0x06;

/// Whether a key or mouse button is down now, shaped after USER32's GetAsyncKeyState.
/// Callers rely only on the sign: negative means down. Covers keyboard virtual keys and the
/// mouse buttons 0x01 (left), 0x02 (right), 0x04 (middle), 0x05 (X1) and 0x06 (X2).
class KeyState {
public:
    virtual ~KeyState() = default;
    virtual std::int16_t GetAsyncKeyState(int virtualKey) = 0;
};

}  // namespace kelvora
