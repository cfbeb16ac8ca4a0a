/*
 * Records the raw key, button and motion events of an X server, and queries or changes its input
 * state for tests. The constructor selects the events on the root window; readPending() later
 * turns those that have arrived into records appended to events_, which events(), waitForEvents()
 * and clear() work on. The state queries ask the server directly and do not depend on the record.
 * Input is faked through XTEST or, for pressRealKey(), through another slave keyboard, and
 * releaseEverything() undoes both kinds.
 */
#include "support/XEventRecorder.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kelvora::test {

// An empty name falls back to the DISPLAY variable. Failures do not throw: they leave a text in
// error_ and end the setup early.
XEventRecorder::XEventRecorder(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display_ == nullptr) {
        error_ = "cannot open the X display";
        return;
    }
    int event = 0;
    int errorBase = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xinputOpcode_, &event, &errorBase)) {
        error_ = "the server has no XInputExtension";
        return;
    }
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display_, &major, &minor) != Success) {
        error_ = "the server has no XInputExtension 2.2";
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{};
    // Raw events are reported for slave devices as well as for their masters, so listening to all
    // devices could record one key press twice.
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);

    // X keycodes fit in 8 bits, so 256 entries cover them. Names stay empty where the server
    // supplies none.
    keyNames_.assign(256, std::string());
    if (XkbDescPtr xkb = XkbGetMap(display_, 0, XkbUseCoreKbd)) {
        if (XkbGetNames(display_, XkbKeyNamesMask, xkb) == Success) {
            for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
                const char* name = xkb->names->keys[keycode].name;
                // An XKB key name fills up to 4 characters and has no terminating null when all
                // are used, as in "AC01", so the length has to be bounded.
                keyNames_[keycode].assign(name, strnlen(name, XkbKeyNameLength));
            }
        }
        XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    }
    // Waits until the server has handled the selection, so that input made right after
    // construction is recorded.
    XSync(display_, False);
}

XEventRecorder::~XEventRecorder() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

void XEventRecorder::readPending() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        // XGetEventData() comes last because it allocates the payload. An event skipped here
        // therefore has nothing to free.
        if (cookie->type != GenericEvent || cookie->extension != xinputOpcode_ ||
            !XGetEventData(display_, cookie)) {
            continue;
        }
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        RecordedEvent recorded{};
        bool key = false;
        switch (cookie->evtype) {
            case XI_RawKeyPress:
                recorded.type = RecordedEvent::Type::kKeyPress;
                key = true;
                break;
            case XI_RawKeyRelease:
                recorded.type = RecordedEvent::Type::kKeyRelease;
                key = true;
                break;
            case XI_RawButtonPress:
                recorded.type = RecordedEvent::Type::kButtonPress;
                break;
            case XI_RawButtonRelease:
                recorded.type = RecordedEvent::Type::kButtonRelease;
                break;
            // Motion is the one selected type left.
            default:
                recorded.type = RecordedEvent::Type::kMotion;
                break;
        }
        recorded.code = recorded.type == RecordedEvent::Type::kMotion ? 0 : raw->detail;
        recorded.timeMs = raw->time;
        if (key) {
            recorded.keysym = keysymOf(recorded.code);
            if (recorded.code < keyNames_.size()) {
                recorded.keyName = keyNames_[recorded.code];
            }
        }
        // `raw` points into this payload, so its fields have to be copied out before this call.
        XFreeEventData(display_, cookie);
        events_.push_back(std::move(recorded));
    }
}

const std::vector<RecordedEvent>& XEventRecorder::events() {
    if (ok()) {
        // The round trip brings in the events the server has already sent, so a test sees the
        // effect of input that was processed before this call.
        XSync(display_, False);
        readPending();
    }
    return events_;
}

// Returns early once `count` events are recorded in total, counting those from before the call.
// After a timeout the list is shorter, so callers have to check its size.
const std::vector<RecordedEvent>& XEventRecorder::waitForEvents(std::size_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Drains the events first: poll() watches the socket and would not wake for those Xlib has
    // already read into its own queue.
    events();
    while (ok() && events_.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        // Sleeps for the remaining time at most. A wake-up without a new event simply leads to
        // another round.
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
        readPending();
    }
    return events_;
}

void XEventRecorder::clear() {
    // Fetches what is still on its way first, or events from earlier actions would turn up after
    // the clear.
    events();
    events_.clear();
}

std::vector<unsigned> XEventRecorder::keycodesDown() {
    std::vector<unsigned> down;
    if (display_ == nullptr) {
        return down;
    }
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    for (unsigned keycode = 0; keycode < 256; ++keycode) {
        // The server packs 256 keys into 32 bytes: keycode 38 is bit 6 of byte 4. The cast keeps a
        // signed char from being sign-extended.
        if ((static_cast<unsigned char>(keys[keycode / 8]) >> (keycode % 8)) & 1U) {
            down.push_back(keycode);
        }
    }
    return down;
}

std::vector<unsigned> XEventRecorder::buttonsDown() {
    std::vector<unsigned> down;
    if (!ok()) {
        return down;
    }
    int pointer = 0;
    XIGetClientPointer(display_, None, &pointer);
    Window root = 0;
    Window child = 0;
    double values[4] = {};
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    if (XIQueryPointer(display_, pointer, DefaultRootWindow(display_), &root, &child, &values[0],
                       &values[1], &values[2], &values[3], &buttons, &mods, &group)) {
        // Buttons count from 1, so bit 0 is passed over. mask_len is in bytes, hence the 8.
        for (int button = 1; button < buttons.mask_len * 8; ++button) {
            if (XIMaskIsSet(buttons.mask, button)) {
                down.push_back(static_cast<unsigned>(button));
            }
        }
    }
    // XIQueryPointer() allocates the mask and leaves it to the caller to free.
    XFree(buttons.mask);
    return down;
}

std::pair<int, int> XEventRecorder::pointerPosition() {
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned mask = 0;
    if (display_ != nullptr) {
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY,
                      &windowX, &windowY, &mask);
    }
    return {rootX, rootY};
}

void XEventRecorder::warpPointer(int x, int y) {
    if (display_ != nullptr) {
        // With no source window the move is unconditional, and the root as destination makes x and
        // y absolute.
        XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
        XSync(display_, False);
    }
}

std::string XEventRecorder::keysymOf(unsigned keycode) {
    if (display_ == nullptr) {
        return {};
    }
    // Group 0, level 0 is the unshifted symbol of the first layout, so a key pressed with Shift is
    // still reported as "a", not "A".
    const KeySym keysym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0);
    const char* name = keysym == NoSymbol ? nullptr : XKeysymToString(keysym);
    return name == nullptr ? std::string() : std::string(name);
}

bool XEventRecorder::pressRealKey(unsigned keycode, bool press) {
    if (!ok()) {
        return false;
    }
    int count = 0;
    int realKeyboard = -1;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    for (int i = 0; i < count && realKeyboard < 0; ++i) {
        // The server's XTEST keyboard is a slave device as well. Skipping it by name makes the
        // event come from a different device than xtestKey() uses.
        if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST") == nullptr) {
            realKeyboard = devices[i].deviceid;
        }
    }
    XIFreeDeviceInfo(devices);
    if (realKeyboard < 0) {
        return false;
    }
    XDevice* device = XOpenDevice(display_, static_cast<XID>(realKeyboard));
    if (device == nullptr) {
        return false;
    }
    XTestFakeDeviceKeyEvent(display_, device, keycode, press ? True : False, nullptr, 0,
                            CurrentTime);
    XCloseDevice(display_, device);
    XSync(display_, False);
    if (press) {
        realKeysHeld_.push_back(keycode);
    } else {
        // Removes all entries for the key, so one release also settles repeated presses.
        std::erase(realKeysHeld_, keycode);
    }
    return true;
}

void XEventRecorder::releaseEverything() {
    if (display_ == nullptr) {
        return;
    }
    // A copy is needed because pressRealKey() erases from realKeysHeld_ during the loop. Going
    // backwards lets go of the last key first: Shift then A is released as A, then Shift.
    const auto realKeys = realKeysHeld_;
    for (auto key = realKeys.rbegin(); key != realKeys.rend(); ++key) {
        pressRealKey(*key, false);
    }
    realKeysHeld_.clear();
    for (const unsigned button : buttonsDown()) {
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
    // Asks the server again, so this covers the keys still down after the device releases above,
    // whoever pressed them.
    for (const unsigned keycode : keycodesDown()) {
        XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
    }
    XSync(display_, False);
}

unsigned XEventRecorder::keycodeOfKeysym(unsigned long keysym) {
    // Gives 0 when no key produces the keysym.
    return XKeysymToKeycode(display_, keysym);
}

void XEventRecorder::xtestKey(unsigned keycode, bool press) {
    XTestFakeKeyEvent(display_, keycode, press ? True : False, CurrentTime);
    XSync(display_, False);
}

}  // namespace kelvora::test
