#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kelvora {

/// One key or mouse button going down or up anywhere on the desktop.
struct CapturedInput {
    enum class Kind { Key, Button };
    Kind kind = Kind::Key;
    /// Key: the native key code (on X the keycode; KeyboardLayout::VirtualKeyOfNativeKey names
    /// it). Button: 1 left, 2 middle, 3 right, 4 and 5 wheel up and down, 8 and 9 the side
    /// buttons.
    std::uint32_t code = 0;
    bool down = true;
    /// When it happened, in ms on a clock of the backend's (only differences count).
    std::int64_t timeMs = 0;
};

/// Watches the keyboard and the mouse of the whole desktop, whichever window has the focus,
/// for recording what the user performs.
class InputCapture {
public:
    virtual ~InputCapture() = default;
    /// Starts watching; every press and release reaches `sink` on the user-interface thread,
    /// in the order they happened, until stop(). False, with `error` saying why, when
    /// watching cannot start.
    virtual bool start(std::function<void(const CapturedInput&)> sink, std::string& error) = 0;
    /// Stops watching; nothing reaches the sink afterwards. Does nothing when not watching.
    virtual void stop() = 0;
};

}  // namespace kelvora
