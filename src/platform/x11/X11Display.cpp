/*
 * Holds one connection to an X server and reports keyboard and pointer state through it. Opening
 * probes for XTEST, XKB and XInput 2 and records what it finds; later queries that need XKB or
 * XInput 2 look at those flags first, and fall back to the core protocol or an empty answer. The
 * keymap is cached: XKB notifications read from the event queue mark it stale, and the next
 * request reloads it under a lock. A separately locked set records released keycodes.
 */
#include "platform/x11/X11Display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/x11/X11Keymap.h"

namespace kelvora {

std::unique_ptr<X11Display> X11Display::open(const std::string& name, std::string& error) {
    // Harmless when Xlib is thread-safe already (it is from 1.8 on), required before the first
    // connection otherwise.
    XInitThreads();

    const char* requested = name.empty() ? std::getenv("DISPLAY") : name.c_str();
    if (requested == nullptr || *requested == '\0') {
        error = "No X display is set (the DISPLAY environment variable is empty).";
        return nullptr;
    }
    Display* display = XOpenDisplay(requested);
    if (display == nullptr) {
        error = "Cannot open the X display \"" + std::string(requested) + "\".";
        return nullptr;
    }

    // The object owns the connection from here on, so its destructor closes it however the rest of
    // the setup ends.
    std::unique_ptr<X11Display> result(new X11Display);
    result->display_ = display;
    result->name_ = requested;

    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    result->hasXTest_ = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);

    int opcode = 0;
    // XkbQueryExtension reads these two as the version the client wants before overwriting them,
    // so the values left by the XTEST query must not reach it.
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    result->hasXkb_ =
        XkbQueryExtension(display, &opcode, &result->xkbEventBase_, &errorBase, &major, &minor);
    if (result->hasXkb_) {
        // Follow changes of the mapping, so that a layout switched while the program runs is
        // the one keys are looked up in.
        const unsigned long events =
            XkbNewKeyboardNotifyMask | XkbMapNotifyMask | XkbNamesNotifyMask;
        // The first mask names the event kinds to change and the second their new setting; passing
        // the same bits in both switches exactly these on.
        XkbSelectEvents(display, XkbUseCoreKbd, events, events);
        result->scrollLockAtom_ = XInternAtom(display, "Scroll Lock", False);
        // Loaded now rather than on the first key a macro plays, which would start late.
        result->keymap_ = X11Keymap::load(display);
        // A failed load is not fatal: the flag makes keymap() try again.
        result->keymapStale_ = !result->keymap_;
    }

    // The extension has this name in version 1 too, so finding it is not enough; the version query
    // decides whether XInput 2 requests may be used.
    if (XQueryExtension(display, "XInputExtension", &opcode, &eventBase, &errorBase)) {
        major = 2;
        minor = 2;
        result->hasXInput2_ = XIQueryVersion(display, &major, &minor) == Success;
    }
    return result;
}

X11Display::~X11Display() {
    keymap_.reset();
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

// Gives a comma-separated list for display, such as "XTEST, XInputExtension 2", or an empty string
// when all three were found.
std::string X11Display::missingExtensions() const {
    std::string missing;
    auto add = [&missing](const char* extension) {
        if (!missing.empty()) {
            missing += ", ";
        }
        missing += extension;
    };
    if (!hasXTest_) {
        add("XTEST");
    }
    if (!hasXkb_) {
        add("XKEYBOARD");
    }
    if (!hasXInput2_) {
        add("XInputExtension 2");
    }
    return missing;
}

void X11Display::sync() {
    // Waits until the server has processed every request sent so far. False keeps queued events,
    // so a keymap notification is still there for drainEvents().
    XSync(display_, False);
}

void X11Display::drainEvents() {
    // This connection owns no window: the only events it receives are the XKB notifications
    // selected in open().
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // XKB delivers all its events under one type number, so any of the three selected kinds
        // marks the keymap stale.
        if (hasXkb_ && event.type == xkbEventBase_) {
            keymapStale_ = true;
        }
    }
}

std::shared_ptr<const X11Keymap> X11Display::keymap() {
    if (!hasXkb_) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    // Must come before the stale test, or a layout change already waiting in the queue would be
    // missed by this call.
    drainEvents();
    if (keymapStale_ || !keymap_) {
        auto loaded = X11Keymap::load(display_);
        // When loading fails the previous keymap stays in use and the stale flag stays set, so the
        // next call tries again. Callers share ownership, so a keymap they hold survives its
        // replacement here.
        if (loaded) {
            keymap_ = std::move(loaded);
            keymapStale_ = false;
        }
    }
    return keymap_;
}

X11Display::KeyboardStatus X11Display::keyboardStatus() {
    KeyboardStatus status;
    if (!hasXkb_) {
        return status;
    }
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) {
        status.group = state.group;
        status.lockedMods = state.locked_mods;
    }
    return status;
}

bool X11Display::scrollLockOn() {
    Bool on = False;
    // Both results count: the call itself fails when the keyboard has no indicator of that name,
    // and `on` tells whether it is lit.
    return hasXkb_ &&
           XkbGetNamedIndicator(display_, scrollLockAtom_, nullptr, &on, nullptr, nullptr) && on;
}

// Bits are numbered like X buttons, from 1, so bit 0 stays clear. XInput 2 can report buttons up
// to 31 here, the core fallback only the first five.
std::bitset<32> X11Display::pointerButtonsDown() {
    std::bitset<32> down;
    const Window root = DefaultRootWindow(display_);
    if (hasXInput2_) {
        int pointer = 0;
        if (XIGetClientPointer(display_, None, &pointer)) {
            Window rootReturn = 0;
            Window child = 0;
            double rootX = 0;
            double rootY = 0;
            double windowX = 0;
            double windowY = 0;
            XIButtonState buttons{};
            XIModifierState mods{};
            XIGroupState group{};
            if (XIQueryPointer(display_, pointer, root, &rootReturn, &child, &rootX, &rootY,
                               &windowX, &windowY, &buttons, &mods, &group)) {
                // mask_len counts bytes, so a one-byte mask ends the loop after button 7.
                for (int button = 1; button < 32 && button < buttons.mask_len * 8; ++button) {
                    down[button] = XIMaskIsSet(buttons.mask, button);
                }
            }
            // Xlib allocates the mask and leaves freeing it to the caller. This sits outside the
            // test because the query also returns false when the pointer is on another screen.
            XFree(buttons.mask);
            return down;
        }
    }
    Window rootReturn = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned mask = 0;
    if (XQueryPointer(display_, root, &rootReturn, &child, &rootX, &rootY, &windowX, &windowY,
                      &mask)) {
        const unsigned masks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
        for (int i = 0; i < 5; ++i) {
            // The masks start at button 1, hence the shift by one: Button3Mask at index 2 sets bit
            // 3.
            down[i + 1] = (mask & masks[i]) != 0;
        }
    }
    return down;
}

std::bitset<256> X11Display::keysDown() {
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    std::bitset<256> down;
    for (int keycode = 0; keycode < 256; ++keycode) {
        // The server packs eight keycodes to a byte, lowest bit first: keycode 38 is bit 6 of byte
        // 4.
        down[keycode] = (static_cast<unsigned char>(keys[keycode / 8]) >> (keycode % 8)) & 1U;
    }
    return down;
}

void X11Display::noteReleasedForKeyboards(unsigned keycode) {
    // Indexing the bitset past its 256 bits would be undefined, so larger keycodes are ignored.
    if (keycode < 256) {
        // This mutex is separate from the keymap's, so noting a release never waits for a keymap
        // reload.
        std::lock_guard lock(releasedMutex_);
        releasedForKeyboards_[keycode] = true;
    }
}

std::bitset<256> X11Display::releasedForKeyboards() {
    std::lock_guard lock(releasedMutex_);
    return releasedForKeyboards_;
}

void X11Display::forgetReleasedForKeyboards(unsigned keycode) {
    if (keycode < 256) {
        std::lock_guard lock(releasedMutex_);
        releasedForKeyboards_[keycode] = false;
    }
}

// Merges the keyboards' own states: a key is down when at least one of the devices read here holds
// it. Without XInput 2 the result is empty.
std::bitset<256> X11Display::keysHeldOnKeyboards() {
    std::bitset<256> down;
    if (!hasXInput2_) {
        return down;
    }
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& info = devices[i];
        // Master keyboards combine the state of their slaves, and the XTEST slave carries
        // synthetic key presses; leaving both out keeps injected keys from counting as held.
        if (info.use != XISlaveKeyboard || std::strstr(info.name, "XTEST") != nullptr) {
            continue;
        }
        XDevice* device = XOpenDevice(display_, static_cast<XID>(info.deviceid));
        if (device == nullptr) {
            continue;
        }
        if (XDeviceState* state = XQueryDeviceState(display_, device)) {
            auto* item = state->data;
            for (int c = 0; c < state->num_classes; ++c) {
                if (item->c_class == KeyClass) {
                    const auto* keys = reinterpret_cast<const XKeyState*>(item);
                    for (int keycode = 8; keycode < keys->num_keys && keycode < 256; ++keycode) {
                        if ((static_cast<unsigned char>(keys->keys[keycode / 8]) >> (keycode % 8)) &
                            1U) {
                            down[static_cast<std::size_t>(keycode)] = true;
                        }
                    }
                }
                // The class records differ in size and lie back to back, so the next one is found
                // by adding this one's length in bytes, not by indexing.
                item = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(item) + item->length);
            }
            XFreeDeviceState(state);
        }
        XCloseDevice(display_, device);
    }
    XIFreeDeviceInfo(devices);
    return down;
}

}  // namespace kelvora
