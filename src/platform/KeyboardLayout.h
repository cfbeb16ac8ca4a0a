#pragma once

#include <array>
#include <cstdint>

namespace kelvora {

/// Index of a virtual key in a KeyboardState; bit 0x80 means down, bit 0x01 means toggled on
/// (Caps Lock, Num Lock, Scroll Lock).
using KeyboardState = std::array<std::uint8_t, 256>;

inline constexpr std::uint8_t VK_SHIFT = 0x10;
inline constexpr std::uint8_t VK_CONTROL = 0x11;
inline constexpr std::uint8_t VK_MENU = 0x12;
inline constexpr std::uint8_t VK_CAPITAL = 0x14;
inline constexpr std::uint8_t VK_NUMLOCK = 0x90;

/// The keyboard layout services, shaped after USER32's GetKeyboardState, ToAscii, VkKeyScanA
/// and MapVirtualKeyA. Characters are codes of the 8-bit code page (Windows-1252).
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    /// Fills `state` with the current state of every virtual key.
    virtual void GetKeyboardState(KeyboardState& state) = 0;

    /// Translates a virtual key under `state` into characters of the code page. Writes up to
    /// two characters into `chars` (the low byte of *chars is the first) and returns their
    /// number; 0 when the key produces no character.
    virtual int ToAscii(std::uint32_t virtualKey, std::uint32_t scanCode,
                        const KeyboardState& state, std::uint16_t* chars, std::uint32_t flags) = 0;

    /// The key that types `character`: virtual-key code in the low byte, the shift state the
    /// layout needs in the high byte (1 Shift, 2 Ctrl, 4 Alt). -1 when no key types it.
    virtual std::int16_t VkKeyScanA(std::uint8_t character) = 0;

    /// With mapType 0: the scan code of a virtual key (0 when there is none).
    virtual std::uint32_t MapVirtualKeyA(std::uint32_t code, std::uint32_t mapType) = 0;

    /// The virtual key of a key event's native key code, for platforms whose key events do not
    /// carry the virtual key (on X the native code is the keycode); 0 when the layout cannot
    /// tell, and the caller names the key from what the toolkit says of it.
    virtual std::uint8_t VirtualKeyOfNativeKey(std::uint32_t /*nativeKeyCode*/) { return 0; }
};

}  // namespace kelvora
