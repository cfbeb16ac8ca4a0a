#pragma once

#include <cstdint>

#include "platform/KeyState.h"

namespace kelvora {

class X11Display;

/// GetAsyncKeyState on X: keys from the server's key map (XQueryKeymap), mouse buttons from
/// the pointer's button state (XIQueryPointer, which has the bits of buttons 8 and 9 that the
/// core pointer state lacks). VK_SHIFT, VK_CONTROL and VK_MENU read down while either key of
/// the pair is down, VK_RETURN while either Enter key is. Down gives 0x8000 (negative), up 0.
///
/// A key also reads down while one of the user's keyboards holds it although the server's key
/// map says up: the player lets go of a held push-to-activate key through XTEST while it
/// plays a command, and the server then reports the key up until the user presses it again.
/// The user still holds it, and Windows' GetAsyncKeyState would say so. Only keys an XTEST
/// release left in that state (X11Display::releasedForKeyboards) are asked about, so a poll
/// with nothing of the kind costs one request.
class X11KeyState final : public KeyState {
public:
    explicit X11KeyState(X11Display& display);
    std::int16_t GetAsyncKeyState(int virtualKey) override;

private:
    X11Display& display_;
};

}  // namespace kelvora
