#pragma once

#include <cstdint>

#include "platform/KeyState.h"

namespace kelvora {

class X11Display;

/// GetAsyncKeyState on X: keys from the server's key map (XQueryKeymap), mouse buttons from
/// the pointer's button state (XIQueryPointer, which has the bits of buttons 8 and 9 that the
/// core pointer state lacks). VK_SHIFT, VK_CONTROL and VK_MENU read down while either key of
/// the pair is down, VK_RETURN while either Enter key is. Down gives 0x8000 (negative), up 0.
class X11KeyState final : public KeyState {
public:
    explicit X11KeyState(X11Display& display);
    std::int16_t GetAsyncKeyState(int virtualKey) override;

private:
    X11Display& display_;
};

}  // namespace kelvora
