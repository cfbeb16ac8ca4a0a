#include "platform/x11/X11InputInjector.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstring>

#include "platform/x11/X11Display.h"
#include "platform/x11/X11Guardian.h"
#include "platform/x11/X11Keymap.h"

namespace kelvora {

namespace {

constexpr unsigned kButtonLeft = 1;
constexpr unsigned kButtonMiddle = 2;
constexpr unsigned kButtonRight = 3;
constexpr unsigned kButtonWheelUp = 4;
constexpr unsigned kButtonWheelDown = 5;
constexpr unsigned kButtonX1 = 8;
constexpr unsigned kButtonX2 = 9;
constexpr std::uint32_t kXButton1 = 0x0001;
constexpr std::uint32_t kXButton2 = 0x0002;

void remove(std::vector<unsigned>& held, unsigned code) {
    held.erase(std::remove(held.begin(), held.end(), code), held.end());
}

void add(std::vector<unsigned>& held, unsigned code) {
    if (std::find(held.begin(), held.end(), code) == held.end()) {
        held.push_back(code);
    }
}

}  // namespace

X11InputInjector::X11InputInjector(X11Display& display) : display_(display) {}

X11InputInjector::~X11InputInjector() {
    releaseAll();
}

void X11InputInjector::setGuardian(X11Guardian* guardian) {
    std::lock_guard lock(mutex_);
    guardian_ = guardian;
}

void X11InputInjector::sendKey(unsigned keycode, bool press) {
    if (press && guardian_ != nullptr) {
        guardian_->keyDown(keycode);
    }
    XTestFakeKeyEvent(display_.display(), keycode, press ? True : False, CurrentTime);
    if (press) {
        add(heldKeys_, keycode);
    } else {
        remove(heldKeys_, keycode);
        if (guardian_ != nullptr) {
            // Only once the release has left for the server may the guardian forget it.
            XFlush(display_.display());
            guardian_->keyUp(keycode);
        }
    }
}

void X11InputInjector::sendButton(unsigned button, bool press) {
    if (press && guardian_ != nullptr) {
        guardian_->buttonDown(button);
    }
    XTestFakeButtonEvent(display_.display(), button, press ? True : False, CurrentTime);
    if (press) {
        add(heldButtons_, button);
    } else {
        remove(heldButtons_, button);
        if (guardian_ != nullptr) {
            // Only once the release has left for the server may the guardian forget it.
            XFlush(display_.display());
            guardian_->buttonUp(button);
        }
    }
}

void X11InputInjector::flush() {
    XFlush(display_.display());
}

void X11InputInjector::keybd_event(std::uint8_t virtualKey, std::uint8_t /*scanCode*/,
                                   std::uint32_t flags, std::uintptr_t /*extraInfo*/) {
    if (virtualKey == 0 || !display_.hasXTest()) {
        return;
    }
    const bool extended = (flags & KEYEVENTF_EXTENDEDKEY) != 0;
    const bool release = (flags & KEYEVENTF_KEYUP) != 0;
    const auto slot = static_cast<std::uint16_t>(
        virtualKey | ((extended && X11Keymap::hasExtendedVariant(virtualKey)) ? 0x100 : 0));

    std::lock_guard lock(mutex_);
    unsigned keycode = 0;
    if (release) {
        if (const auto pressed = pressedFor_.find(slot); pressed != pressedFor_.end()) {
            keycode = pressed->second;
            pressedFor_.erase(pressed);
        }
    }
    if (keycode == 0) {
        const auto keymap = display_.keymap();
        if (!keymap) {
            return;
        }
        // Only a map with several layouts needs to know which one is active.
        const int group = keymap->groupCount() > 1 ? display_.keyboardStatus().group : 0;
        keycode = keymap->keycodeFor(virtualKey, extended, group);
    }
    if (keycode == 0) {
        return;
    }
    if (!release && std::find(heldKeys_.begin(), heldKeys_.end(), keycode) != heldKeys_.end() &&
        !display_.keysDown()[keycode]) {
        // The XTEST keyboard still holds this key but the server's keyboard has it up: another
        // keyboard let go of it (the user released an activation key the player had pressed
        // again for them). The server takes a press of a key its device holds for key repeat,
        // and drops that for modifiers, so the press would never arrive. Letting go of it on
        // the XTEST keyboard first sends nothing on, since the server's keyboard has it up.
        sendKey(keycode, false);
    }
    if (release && std::find(heldKeys_.begin(), heldKeys_.end(), keycode) == heldKeys_.end()) {
        // Not ours to let go of: the server passes the release on all the same, and the user
        // may hold the key on their keyboard (the player lets go of a held push-to-activate
        // key this way). The key state asks the keyboards about it from now on.
        display_.noteReleasedForKeyboards(keycode);
    }
    sendKey(keycode, !release);
    if (!release) {
        pressedFor_[slot] = keycode;
    }
    flush();
}

void X11InputInjector::mouse_event(std::uint32_t flags, std::int32_t /*dx*/, std::int32_t /*dy*/,
                                   std::int32_t data, std::uintptr_t /*extraInfo*/) {
    if (!display_.hasXTest()) {
        return;
    }
    std::lock_guard lock(mutex_);
    bool sent = false;
    const auto button = [&](std::uint32_t flag, unsigned xButton, bool press) {
        if ((flags & flag) != 0) {
            sendButton(xButton, press);
            sent = true;
        }
    };
    button(MOUSEEVENTF_LEFTDOWN, kButtonLeft, true);
    button(MOUSEEVENTF_LEFTUP, kButtonLeft, false);
    button(MOUSEEVENTF_RIGHTDOWN, kButtonRight, true);
    button(MOUSEEVENTF_RIGHTUP, kButtonRight, false);
    button(MOUSEEVENTF_MIDDLEDOWN, kButtonMiddle, true);
    button(MOUSEEVENTF_MIDDLEUP, kButtonMiddle, false);
    const auto xButtons = static_cast<std::uint32_t>(data);
    for (const std::uint32_t flag : {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP}) {
        if ((flags & flag) == 0) {
            continue;
        }
        const bool press = flag == MOUSEEVENTF_XDOWN;
        if ((xButtons & kXButton1) != 0) {
            sendButton(kButtonX1, press);
            sent = true;
        }
        if ((xButtons & kXButton2) != 0) {
            sendButton(kButtonX2, press);
            sent = true;
        }
    }
    if ((flags & MOUSEEVENTF_WHEEL) != 0) {
        const unsigned wheel = data > 0 ? kButtonWheelUp : kButtonWheelDown;
        const std::int64_t notches = std::abs(static_cast<std::int64_t>(data)) / WHEEL_DELTA;
        for (std::int64_t i = 0; i < notches; ++i) {
            sendButton(wheel, true);
            sendButton(wheel, false);
            sent = true;
        }
    }
    if (sent) {
        flush();
    }
}

void X11InputInjector::releaseAll() {
    std::lock_guard lock(mutex_);
    if (heldKeys_.empty() && heldButtons_.empty()) {
        return;
    }
    // Last pressed first: a key comes up before the modifiers that were pressed around it.
    while (!heldButtons_.empty()) {
        sendButton(heldButtons_.back(), false);
    }
    while (!heldKeys_.empty()) {
        sendKey(heldKeys_.back(), false);
    }
    pressedFor_.clear();
    // Wait for the server, not only flush: the program may end right after this call.
    display_.sync();
}

int X11InputInjector::releaseLeftoverSyntheticInput() {
    if (!display_.hasXTest() || !display_.hasXInput2()) {
        return 0;
    }
    Display* display = display_.display();
    std::lock_guard lock(mutex_);
    // The server sends XTEST input from one keyboard and one pointer of its own per master
    // device ("Virtual core XTEST keyboard"); their key and button state is what XTEST
    // clients hold, apart from the real devices attached to the same master.
    std::vector<unsigned> keys;
    std::vector<unsigned> buttons;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& info = devices[i];
        if ((info.use != XISlaveKeyboard && info.use != XISlavePointer) ||
            std::strstr(info.name, "XTEST") == nullptr) {
            continue;
        }
        XDevice* device = XOpenDevice(display, static_cast<XID>(info.deviceid));
        if (device == nullptr) {
            continue;
        }
        if (XDeviceState* state = XQueryDeviceState(display, device)) {
            auto* item = state->data;
            for (int c = 0; c < state->num_classes; ++c) {
                if (item->c_class == KeyClass) {
                    const auto* keyState = reinterpret_cast<const XKeyState*>(item);
                    for (int keycode = 8; keycode < keyState->num_keys && keycode < 256;
                         ++keycode) {
                        if ((static_cast<unsigned char>(keyState->keys[keycode / 8]) >>
                             (keycode % 8)) &
                            1U) {
                            keys.push_back(static_cast<unsigned>(keycode));
                        }
                    }
                } else if (item->c_class == ButtonClass) {
                    const auto* buttonState = reinterpret_cast<const XButtonState*>(item);
                    for (int button = 1; button <= buttonState->num_buttons && button < 256;
                         ++button) {
                        if ((static_cast<unsigned char>(buttonState->buttons[button / 8]) >>
                             (button % 8)) &
                            1U) {
                            buttons.push_back(static_cast<unsigned>(button));
                        }
                    }
                }
                item = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(item) + item->length);
            }
            XFreeDeviceState(state);
        }
        XCloseDevice(display, device);
    }
    XIFreeDeviceInfo(devices);

    for (const unsigned button : buttons) {
        sendButton(button, false);
    }
    for (const unsigned keycode : keys) {
        sendKey(keycode, false);
    }
    std::erase_if(pressedFor_, [&keys](const auto& entry) {
        return std::find(keys.begin(), keys.end(), entry.second) != keys.end();
    });
    display_.sync();
    return static_cast<int>(keys.size() + buttons.size());
}

std::vector<unsigned> X11InputInjector::heldKeycodes() const {
    std::lock_guard lock(mutex_);
    return heldKeys_;
}

std::vector<unsigned> X11InputInjector::heldButtons() const {
    std::lock_guard lock(mutex_);
    return heldButtons_;
}

}  // namespace kelvora
