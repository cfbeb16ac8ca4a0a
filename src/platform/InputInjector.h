#pragma once

#include <cstdint>

namespace kelvora {

/// Flags of keybd_event.
inline constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
inline constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;

/// Flags of mouse_event.
inline constexpr std::uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr std::uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr std::uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEDOWN = 0x0020;
inline constexpr std::uint32_t MOUSEEVENTF_MIDDLEUP = 0x0040;
inline constexpr std::uint32_t MOUSEEVENTF_XDOWN = 0x0100;
inline constexpr std::uint32_t MOUSEEVENTF_XUP = 0x0200;
inline constexpr std::uint32_t MOUSEEVENTF_WHEEL = 0x0800;
inline constexpr std::uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;
inline constexpr std::int32_t WHEEL_DELTA = 120;

/// Synthetic keyboard and mouse input, shaped after USER32's keybd_event and mouse_event.
///
/// A backend must:
/// - deliver events in call order, each before the call returns (flushed to the window
///   system), so that pauses between calls are the pauses the target program sees;
/// - keep the set of keys and buttons it has pressed and not yet released, and release every
///   one of them on releaseAll() and when it is destroyed: a key must never stay held;
/// - ignore a code that no key produces, without failing.
class InputInjector {
public:
    virtual ~InputInjector() = default;

    /// Presses (flags without KEYEVENTF_KEYUP) or releases a key given by Windows
    /// virtual-key code. `scanCode` is informational on backends that key by virtual key.
    virtual void keybd_event(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags,
                             std::uintptr_t extraInfo) = 0;

    /// Mouse buttons and wheel. MOUSEEVENTF_ABSOLUTE with dx = dy = 0 and no move flag never
    /// moves the pointer. For X buttons `data` is 1 (X1, "MOUSE4") or 2 (X2, "MOUSE5"); for the
    /// wheel it is a multiple of WHEEL_DELTA, positive away from the user.
    virtual void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy,
                             std::int32_t data, std::uintptr_t extraInfo) = 0;

    /// Releases every key and button this injector holds down.
    virtual void releaseAll() = 0;
};

}  // namespace kelvora
