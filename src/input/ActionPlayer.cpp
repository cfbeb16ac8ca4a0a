#include "input/ActionPlayer.h"

#include <array>
#include <cctype>
#include <chrono>
#include <optional>
#include <vector>

#include "input/KeyNames.h"

namespace kelvora {

namespace {

constexpr std::uint8_t kPushToActivate = 1;

struct Modifier {
    std::uint8_t virtualKey;
    std::uint8_t scanCode;
    bool (KeyRecord::*isSet)() const;
};

// Always sent with these codes, whatever the layout says, in this order for presses and for
// releases alike.
constexpr std::array<Modifier, 3> kModifiers{{
    {VK_SHIFT, 0x2A, &KeyRecord::shiftSet},
    {VK_CONTROL, 0x1D, &KeyRecord::ctrlSet},
    {VK_MENU, 0x38, &KeyRecord::altSet},
}};

// Bits of the shift state a layout gives in the high byte of a character's key code.
constexpr std::uint8_t kLayoutShift = 1;
constexpr std::uint8_t kLayoutCtrl = 2;
constexpr std::uint8_t kLayoutAlt = 4;
constexpr std::uint8_t kLayoutAltGr = kLayoutCtrl | kLayoutAlt;

// A modifier key as sent: code, scan code and the extended flag.
struct ModifierKey {
    std::uint8_t virtualKey;
    std::uint8_t scanCode;
    std::uint32_t flags;
};

// Layouts that have a third level (AltGr) report it as Ctrl with Alt. The key that selects it
// is the right Alt key, the extended Alt: Windows turns it into the Ctrl+Alt it expects, and
// on X it is the ISO_Level3_Shift key, while a left Ctrl with a left Alt selects nothing there
// (and Ctrl would turn the character into a control code).
constexpr ModifierKey kAltGr{VK_MENU, 0x38, KEYEVENTF_EXTENDEDKEY};

struct MouseAction {
    std::optional<std::uint32_t> pressFlags;
    std::optional<std::uint32_t> releaseFlags;
    std::int32_t data = 0;
};

MouseAction mouseActionOf(const std::string& name) {
    if (name == "MOUSE WHEELUP") {
        return {MOUSEEVENTF_WHEEL, std::nullopt, WHEEL_DELTA};
    }
    if (name == "MOUSE WHEELDN") {
        return {MOUSEEVENTF_WHEEL, std::nullopt, -WHEEL_DELTA};
    }
    if (name.size() == 6 && name[5] >= '4' && name[5] <= '8') {
        // "MOUSE4" is the first extra button (X1), "MOUSE8" the fifth.
        return {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, name[5] - '3'};
    }
    // The absolute flag with no move flag and dx = dy = 0 leaves the pointer where it is; a
    // name that is no button sends only that flag.
    return {MOUSEEVENTF_ABSOLUTE | ActionPlayer::mouseButtonFlags(name, 1),
            MOUSEEVENTF_ABSOLUTE | ActionPlayer::mouseButtonFlags(name, 0), 0};
}

}  // namespace

// What one record holds down at a given moment, so that a stop releases exactly that.
struct ActionPlayer::Held {
    const std::vector<ModifierKey>* modifiers = nullptr;  ///< all down when set
    std::optional<KeyCodes> key;
    std::optional<MouseAction> button;
};

ActionPlayer::ActionPlayer(InputInjector& injector, KeyboardLayout& layout, Clock& clock,
                           ActivationSource& activation)
    : injector_(injector), layout_(layout), clock_(clock), activation_(activation) {}

void ActionPlayer::beginSequence() {
    deadline_ = clock_.now();
    stopped_ = false;
}

bool ActionPlayer::pause(std::int64_t milliseconds) {
    return wait(milliseconds);
}

bool ActionPlayer::wait(std::int64_t milliseconds) {
    if (stopped_) {
        return false;
    }
    deadline_ += std::chrono::milliseconds(milliseconds);
    if (!sleepUntilDeadline()) {
        stopped_ = true;
    }
    return !stopped_;
}

bool ActionPlayer::sleepUntilDeadline() {
    return interrupted_ != nullptr ? clock_.sleepUntil(deadline_, *interrupted_)
                                   : clock_.sleepUntil(deadline_);
}

std::uint16_t ActionPlayer::mouseButtonFlags(const std::string& name, std::uint8_t down) {
    if (name == "MOUSE LEFT") {
        return down == 1 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    }
    if (name == "MOUSE MIDDLE") {
        return down == 1 ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    }
    if (name == "MOUSE RIGHT") {
        return down == 1 ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    }
    return 0;
}

ActionPlayer::KeyCodes ActionPlayer::lookUpKey(const std::string& keyName) {
    KeyCodes codes;
    const std::int32_t code = Keycode2Virtualkey(layout_, keyName, codes.extended);
    if (code < 0) {
        return codes;  // no key of the layout types this character
    }
    // A character key's code carries in its high byte the shift state the layout needs for
    // it ("A" is Shift with the A key); the key itself is the low byte.
    codes.exists = true;
    codes.virtualKey = static_cast<std::uint8_t>(code & 0xFF);
    codes.layoutShiftState = static_cast<std::uint8_t>((code >> 8) & 0x07);
    codes.scanCode = static_cast<std::uint8_t>(layout_.MapVirtualKeyA(codes.virtualKey, 0));
    return codes;
}

bool ActionPlayer::keyboardActivation() const {
    const auto& key = activation_.activationKey();
    return activation_.activationType() == kPushToActivate && key.has_value() &&
           !key->keyString.empty() && getInputKind(key->keyString) == kInputKindKey;
}

void ActionPlayer::releaseActivationKey(const KeyRecord& record) {
    if (!keyboardActivation()) {
        return;
    }
    const KeyRecord& activationKey = *activation_.activationKey();
    const KeyCodes codes = lookUpKey(activationKey.keyString);
    for (const Modifier& modifier : kModifiers) {
        if ((activationKey.*modifier.isSet)() && !(record.*modifier.isSet)()) {
            injector_.keybd_event(modifier.virtualKey, modifier.scanCode, KEYEVENTF_KEYUP, 0);
        }
    }
    if (record.keyString != activationKey.keyString && codes.exists) {
        injector_.keybd_event(codes.virtualKey, codes.scanCode,
                              KEYEVENTF_KEYUP | (codes.extended ? KEYEVENTF_EXTENDEDKEY : 0u), 0);
    }
}

void ActionPlayer::restoreActivationKey() {
    if (!keyboardActivation() || !activation_.isPressedActivation()) {
        return;
    }
    const KeyRecord& activationKey = *activation_.activationKey();
    const KeyCodes codes = lookUpKey(activationKey.keyString);
    if (codes.exists) {
        injector_.keybd_event(codes.virtualKey, codes.scanCode,
                              codes.extended ? KEYEVENTF_EXTENDEDKEY : 0u, 0);
    }
    for (const Modifier& modifier : kModifiers) {
        if ((activationKey.*modifier.isSet)()) {
            injector_.keybd_event(modifier.virtualKey, modifier.scanCode, 0, 0);
        }
    }
}

void ActionPlayer::abandon(const Held& held) {
    if (held.key) {
        injector_.keybd_event(held.key->virtualKey, held.key->scanCode,
                              KEYEVENTF_KEYUP | (held.key->extended ? KEYEVENTF_EXTENDEDKEY : 0u),
                              0);
    }
    if (held.button && held.button->releaseFlags) {
        injector_.mouse_event(*held.button->releaseFlags, 0, 0, held.button->data, 0);
    }
    if (held.modifiers != nullptr) {
        for (const ModifierKey& modifier : *held.modifiers) {
            injector_.keybd_event(modifier.virtualKey, modifier.scanCode,
                                  modifier.flags | KEYEVENTF_KEYUP, 0);
        }
    }
}

bool ActionPlayer::playKeystroke(const KeyRecord& record) {
    // A stop that arrived between two records ends the sequence before this one starts.
    if (stopped_ || !sleepUntilDeadline()) {
        stopped_ = true;
        return false;
    }
    const std::string_view kind = getInputKind(record.keyString);
    // The count is a count: 0, 1 and negative values play once, and a file may ask for more
    // than the editor's 50.
    const std::int64_t count = record.repeatCount() > 1 ? record.repeatCount() : 1;

    // The modifiers pressed around the key: the record's own, and those the layout needs to
    // type the character the record names ("A" is Shift with the A key). The activation
    // helpers see the layout's Shift, Ctrl and Alt as the record's own.
    KeyRecord played = record;
    KeyCodes codes;
    bool altGr = false;
    if (kind == kInputKindKey) {
        codes = lookUpKey(record.keyString);
        const std::uint8_t state = codes.layoutShiftState;
        altGr = (state & kLayoutAltGr) == kLayoutAltGr;
        // A letter with Ctrl or Alt is a shortcut: it means the letter's key whatever its case
        // (Ctrl + A is the A key with Ctrl), so the Shift a layout asks for a capital, or for a
        // small letter while Caps Lock is on, would turn it into another shortcut.
        const bool letterShortcut = (record.ctrlSet() || record.altSet()) &&
                                    record.keyString.size() == 1 &&
                                    std::isalpha(static_cast<unsigned char>(record.keyString[0]));
        if ((state & kLayoutShift) != 0 && !letterShortcut) {
            played.keyShift = 1;
        }
        if (!altGr && (state & kLayoutCtrl) != 0) {
            played.keyCtrl = 1;
        }
        if (!altGr && (state & kLayoutAlt) != 0) {
            played.keyAlt = 1;
        }
    }
    std::vector<ModifierKey> modifiers;
    for (const Modifier& modifier : kModifiers) {
        if ((played.*modifier.isSet)()) {
            modifiers.push_back({modifier.virtualKey, modifier.scanCode, 0});
        }
    }
    if (altGr) {
        modifiers.push_back(kAltGr);
    }
    const bool anyModifier = !modifiers.empty();
    const std::uint32_t extendedFlag = codes.extended ? KEYEVENTF_EXTENDEDKEY : 0u;
    const MouseAction mouse =
        kind == kInputKindMouse ? mouseActionOf(record.keyString) : MouseAction{};
    const std::int64_t holdMs = record.holdMs() > 0 ? record.holdMs() : kFixedPauseMs;

    for (std::int64_t round = 0; round < count; ++round) {
        Held held;
        for (const ModifierKey& modifier : modifiers) {
            injector_.keybd_event(modifier.virtualKey, modifier.scanCode, modifier.flags, 0);
        }
        held.modifiers = &modifiers;
        if (anyModifier && !wait(kFixedPauseMs)) {
            abandon(held);
            return false;
        }
        if (kind == kInputKindKey) {
            releaseActivationKey(played);
            if (codes.exists) {
                injector_.keybd_event(codes.virtualKey, codes.scanCode, extendedFlag, 0);
                held.key = codes;
            }
        } else if (kind == kInputKindMouse && mouse.pressFlags) {
            injector_.mouse_event(*mouse.pressFlags, 0, 0, mouse.data, 0);
            held.button = mouse;
        }
        if (!wait(holdMs)) {
            abandon(held);
            return false;
        }
        if (held.key) {
            injector_.keybd_event(codes.virtualKey, codes.scanCode, extendedFlag | KEYEVENTF_KEYUP,
                                  0);
        } else if (held.button && mouse.releaseFlags) {
            injector_.mouse_event(*mouse.releaseFlags, 0, 0, mouse.data, 0);
        }
        held.key.reset();
        held.button.reset();
        if (anyModifier && !wait(kFixedPauseMs)) {
            abandon(held);
            return false;
        }
        for (const ModifierKey& modifier : modifiers) {
            injector_.keybd_event(modifier.virtualKey, modifier.scanCode,
                                  modifier.flags | KEYEVENTF_KEYUP, 0);
        }
        if (kind == kInputKindKey) {
            restoreActivationKey();
        }
        if (record.delayMs() > 0 && !wait(record.delayMs())) {
            return false;
        }
    }
    return true;
}

}  // namespace kelvora
