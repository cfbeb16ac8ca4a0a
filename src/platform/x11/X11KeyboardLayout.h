#pragma once

#include <cstdint>

#include "platform/KeyboardLayout.h"
#include "platform/x11/KeysymText.h"

namespace kelvora {

class X11Display;

/// The keyboard layout services on XKB, for the active layout (group) of the server's keymap.
///
/// - GetKeyboardState: the down bit (0x80) of every key from XQueryKeymap and of the mouse
///   buttons; the toggle bit (0x01) of Caps Lock and Num Lock from XKB's locked modifiers, of
///   Scroll Lock from its indicator.
/// - ToAscii: the character the key types under the state passed in: Shift (VK_SHIFT or either
///   side), Caps Lock and Num Lock toggles; Ctrl with Alt means AltGr (level 3), as on Windows;
///   Ctrl alone gives the control character of a letter (Ctrl+A: 0x01) and nothing for keys
///   without one; Alt alone gives nothing. A dead key gives its accent as a spacing character
///   (there is no pending dead-key state: ToAscii returns 1 or 0). Characters outside the code
///   page give 0. `scanCode` and `flags` are not used.
/// - VkKeyScanA: the key that types the character in the active layout under the current
///   Caps Lock and Num Lock state, with the fewest modifiers: none, Shift (1), AltGr (6, Ctrl
///   plus Alt as Windows names it), Shift with AltGr (7). Main keys win over the keypad. With
///   Caps Lock on, 'a' needs Shift and 'A' does not. The control characters 0x01-0x1A give
///   Ctrl (2) with their letter. -1 when no key types it.
/// - MapVirtualKeyA(vk, 0): the PC set-1 scan code of the key, found by its position name (so
///   it does not depend on the server's keycode numbering); 0 for other map types.
class X11KeyboardLayout final : public KeyboardLayout {
public:
    explicit X11KeyboardLayout(X11Display& display);

    void GetKeyboardState(KeyboardState& state) override;
    int ToAscii(std::uint32_t virtualKey, std::uint32_t scanCode, const KeyboardState& state,
                std::uint16_t* chars, std::uint32_t flags) override;
    std::int16_t VkKeyScanA(std::uint8_t character) override;
    std::uint32_t MapVirtualKeyA(std::uint32_t code, std::uint32_t mapType) override;

    /// The virtual key of an X keycode in the active layout (for key events that carry only
    /// the keycode, as a toolkit's native scan code does on X); 0 when it has none.
    std::uint8_t virtualKeyOfKeycode(unsigned keycode);
    std::uint8_t VirtualKeyOfNativeKey(std::uint32_t nativeKeyCode) override {
        return virtualKeyOfKeycode(nativeKeyCode);
    }

private:
    X11Display& display_;
    Windows1252Table codePage_;
};

}  // namespace kelvora
