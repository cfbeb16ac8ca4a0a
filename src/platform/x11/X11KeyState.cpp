#include "platform/x11/X11KeyState.h"

#include "platform/x11/X11Display.h"
#include "platform/x11/X11Keymap.h"

namespace kelvora {

namespace {

constexpr std::int16_t kDown = static_cast<std::int16_t>(0x8000);

// X button of each mouse virtual key; 0 for the codes that are no mouse button.
unsigned buttonOf(int virtualKey) {
    switch (virtualKey) {
        case VK_LBUTTON:
            return 1;
        case VK_MBUTTON:
            return 2;
        case VK_RBUTTON:
            return 3;
        case VK_XBUTTON1:
            return 8;
        case VK_XBUTTON2:
            return 9;
        default:
            return 0;
    }
}

}  // namespace

X11KeyState::X11KeyState(X11Display& display) : display_(display) {}

std::int16_t X11KeyState::GetAsyncKeyState(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) {
        return 0;
    }
    if (const unsigned button = buttonOf(virtualKey); button != 0) {
        return display_.pointerButtonsDown()[button] ? kDown : std::int16_t{0};
    }
    const auto keymap = display_.keymap();
    if (!keymap) {
        return 0;
    }
    const int group = keymap->groupCount() > 1 ? display_.keyboardStatus().group : 0;
    const auto keycodes = keymap->keycodesOf(static_cast<std::uint8_t>(virtualKey), group);
    if (keycodes.empty()) {
        return 0;
    }
    const auto down = display_.keysDown();
    for (const unsigned keycode : keycodes) {
        if (down[keycode]) {
            return kDown;
        }
    }
    // Up in the server's key map, but let go of through XTEST while a keyboard held it: ask
    // the keyboards (for these keys only, since it costs a request per keyboard).
    const auto released = display_.releasedForKeyboards();
    bool asked = false;
    std::bitset<256> held;
    for (const unsigned keycode : keycodes) {
        if (!released[keycode]) {
            continue;
        }
        if (!asked) {
            held = display_.keysHeldOnKeyboards();
            asked = true;
        }
        if (held[keycode]) {
            return kDown;
        }
        display_.forgetReleasedForKeyboards(keycode);
    }
    return 0;
}

}  // namespace kelvora
