#pragma once

#include <cstdint>

#include "platform/KeyboardLayout.h"

namespace kelvora {

/// A fixed US keyboard layout for tests, with a settable keyboard state.
///
/// - ToAscii honours Shift, Caps Lock (letters only), Ctrl (Ctrl+letter gives the control
///   character, as on Windows) and Num Lock (keypad digits and decimal point).
/// - VkKeyScanA gives the main-block key of a character with the shift state it needs in the
///   high byte ('a' 0x41, 'A' 0x141, '!' 0x131, Ctrl+A's control character 0x241); lock keys do
///   not change it. Characters above 0x7F have no key (-1).
/// - MapVirtualKeyA(vk, 0) gives the PC set-1 scan code (Shift 0x2A, Ctrl 0x1D, Alt 0x38,
///   'C' 0x2E ...), without the 0xE0 prefix of extended keys; mapType 1 maps back.
class FakeKeyboardLayout : public KeyboardLayout {
public:
    void GetKeyboardState(KeyboardState& state) override;
    int ToAscii(std::uint32_t virtualKey, std::uint32_t scanCode, const KeyboardState& state,
                std::uint16_t* chars, std::uint32_t flags) override;
    std::int16_t VkKeyScanA(std::uint8_t character) override;
    std::uint32_t MapVirtualKeyA(std::uint32_t code, std::uint32_t mapType) override;
    /// Native key codes here are PC scan codes (0x1E for A).
    std::uint8_t VirtualKeyOfNativeKey(std::uint32_t nativeKeyCode) override {
        return static_cast<std::uint8_t>(MapVirtualKeyA(nativeKeyCode, 1));
    }

    /// Sets or clears the down bit (0x80) of a key in the state GetKeyboardState reports.
    void setDown(std::uint8_t virtualKey, bool down);
    /// Sets or clears the toggle bit (0x01) of a lock key (VK_CAPITAL, VK_NUMLOCK ...).
    void setToggled(std::uint8_t virtualKey, bool on);
    /// Makes the next ToAscii that yields a character behave as after a dead key that does not
    /// combine with it: it returns two characters, `accent` and then the key's own.
    void setPendingDeadKey(std::uint8_t accent) { pendingAccent_ = accent; }

private:
    KeyboardState state_{};
    std::uint8_t pendingAccent_ = 0;
};

}  // namespace kelvora
