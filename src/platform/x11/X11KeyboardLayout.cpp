/*
 * Answers Windows-style keyboard questions from the X server's keymap and live key state. A call
 * takes the current keymap from the shared X11Display and gives its "nothing" answer (an all-zero
 * state, 0 or -1) when there is none. The keymap does the lookups between virtual keys, keycodes
 * and keysyms; the code here picks the group and modifiers and converts between characters and
 * code page bytes. GetKeyboardState fills the kind of array that ToAscii reads, so both must agree
 * on the down and toggle bits.
 */
#include "platform/x11/X11KeyboardLayout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <vector>

#include "platform/KeyState.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Keymap.h"

namespace kelvora {

namespace {

constexpr std::uint8_t kDownBit = 0x80;
constexpr std::uint8_t kToggleBit = 0x01;
constexpr std::uint8_t kScrollLock = 0x91;

bool isDown(const KeyboardState& state, std::uint8_t generic, std::uint8_t left,
            std::uint8_t right) {
    // Any of the three entries is enough, so a state that a caller filled with only the generic
    // key or only one side counts too.
    return ((state[generic] | state[left] | state[right]) & kDownBit) != 0;
}

// Covers the keypad's digits and operators only: keypad Enter shares 0x0D with the main Enter and
// so counts as a main key.
bool isKeypad(std::uint8_t virtualKey) {
    return virtualKey >= 0x60 && virtualKey <= 0x6F;
}

}  // namespace

X11KeyboardLayout::X11KeyboardLayout(X11Display& display) : display_(display) {}

void X11KeyboardLayout::GetKeyboardState(KeyboardState& state) {
    state.fill(0);
    const auto keymap = display_.keymap();
    if (!keymap) {
        return;
    }
    const auto status = display_.keyboardStatus();
    const auto keys = display_.keysDown();
    for (int virtualKey = 1; virtualKey < 256; ++virtualKey) {
        // For 0x10, 0x11, 0x12 and 0x0D keycodesOf can give two keys, so the generic entry is set
        // while either is down; the left and right codes get their own bits as the loop reaches
        // them.
        for (const unsigned keycode :
             keymap->keycodesOf(static_cast<std::uint8_t>(virtualKey), status.group)) {
            if (keys[keycode]) {
                state[virtualKey] |= kDownBit;
            }
        }
    }
    const auto buttons = display_.pointerButtonsDown();
    const std::pair<int, unsigned> mouse[] = {
        {VK_LBUTTON, 1}, {VK_MBUTTON, 2}, {VK_RBUTTON, 3}, {VK_XBUTTON1, 8}, {VK_XBUTTON2, 9}};
    for (const auto& [virtualKey, button] : mouse) {
        if (buttons[button]) {
            state[virtualKey] |= kDownBit;
        }
    }
    if ((status.lockedMods & LockMask) != 0) {
        state[VK_CAPITAL] |= kToggleBit;
    }
    if (keymap->numLockMask() != 0 && (status.lockedMods & keymap->numLockMask()) != 0) {
        state[VK_NUMLOCK] |= kToggleBit;
    }
    if (display_.scrollLockOn()) {
        state[kScrollLock] |= kToggleBit;
    }
}

int X11KeyboardLayout::ToAscii(std::uint32_t virtualKey, std::uint32_t /*scanCode*/,
                               const KeyboardState& state, std::uint16_t* chars,
                               std::uint32_t /*flags*/) {
    if (chars == nullptr || virtualKey == 0 || virtualKey > 255) {
        return 0;
    }
    const auto keymap = display_.keymap();
    if (!keymap) {
        return 0;
    }
    const int group = display_.keyboardStatus().group;
    const unsigned keycode =
        keymap->keycodeFor(static_cast<std::uint8_t>(virtualKey), false, group);
    if (keycode == 0) {
        return 0;
    }

    const bool shift = isDown(state, VK_SHIFT, 0xA0, 0xA1);
    const bool control = isDown(state, VK_CONTROL, 0xA2, 0xA3);
    const bool alt = isDown(state, VK_MENU, 0xA4, 0xA5);
    if (alt && !control) {
        return 0;
    }
    // The modifiers come from the state passed in, not from the server, so a caller can ask about
    // keys that are not really pressed; only the group is read live.
    unsigned mods = shift ? ShiftMask : 0;
    if ((state[VK_CAPITAL] & kToggleBit) != 0) {
        mods |= LockMask;
    }
    if ((state[VK_NUMLOCK] & kToggleBit) != 0) {
        mods |= keymap->numLockMask();
    }
    if (control && alt) {
        // AltGr: only what the key types on its AltGr level counts.
        if (keymap->levelThreeMask() == 0) {
            return 0;
        }
        const auto plain = keymap->translate(keycode, group, mods);
        const auto third = keymap->translate(keycode, group, mods | keymap->levelThreeMask());
        // A key without an AltGr level ignores the extra modifier and translates to the same
        // keysym twice; without this test Ctrl+Alt with such a key would type its plain character.
        if (third == plain) {
            return 0;
        }
        mods |= keymap->levelThreeMask();
    }

    char32_t character = keysymToUnicode(keymap->translate(keycode, group, mods));
    if (character == 0x7F) {
        character = 0;  // Delete types nothing
    }
    if (control && !alt) {
        // The control characters of the ASCII letters and of @ [ \ ] ^ _.
        if ((character >= U'@' && character <= U'_') || (character >= U'a' && character <= U'z')) {
            // Keeps the low five bits: 'a' (0x61) and 'A' (0x41) both give 0x01, '[' (0x5B) gives
            // 0x1B.
            character &= 0x1F;
        } else if (character != U' ') {
            character = 0;
        }
    }
    const std::uint8_t byte = character == 0 ? 0 : codePage_.fromUnicode(character);
    if (byte == 0) {
        return 0;
    }
    chars[0] = byte;
    return 1;
}

std::int16_t X11KeyboardLayout::VkKeyScanA(std::uint8_t character) {
    constexpr std::int16_t kNone = -1;
    const auto keymap = display_.keymap();
    if (!keymap || character == 0) {
        return kNone;
    }
    const char32_t wanted = codePage_.toUnicode(character);
    const auto status = display_.keyboardStatus();
    const int group = status.group;
    const unsigned locked = status.lockedMods & (LockMask | keymap->numLockMask());

    // Shift states in Windows' bits (1 Shift, 2 Ctrl, 4 Alt; AltGr is Ctrl+Alt) with the real
    // modifiers that make them here.
    struct ShiftState {
        int windowsBits;
        unsigned mods;
    };
    const unsigned levelThree = keymap->levelThreeMask();
    std::vector<ShiftState> shiftStates = {{0, 0}, {1, ShiftMask}};
    if (levelThree != 0) {
        shiftStates.push_back({6, levelThree});
        shiftStates.push_back({7, ShiftMask | levelThree});
    }
    // With the keypad flag in the outermost loop, the main keys are tried under every shift state
    // before any keypad key: where '/' is Shift+7, that wins over the keypad's unshifted '/'.
    for (const bool keypad : {false, true}) {
        for (const ShiftState& shiftState : shiftStates) {
            for (unsigned keycode = keymap->minKeycode(); keycode <= keymap->maxKeycode();
                 ++keycode) {
                const std::uint8_t virtualKey = keymap->virtualKeyOf(keycode, group);
                if (virtualKey == 0 || isKeypad(virtualKey) != keypad) {
                    continue;
                }
                const auto keysym = keymap->translate(keycode, group, locked | shiftState.mods);
                if (keysymToUnicode(keysym) == wanted) {
                    // The key is in the low byte and the shift state in the high one: Q with AltGr
                    // gives 0x51 | 6 << 8 = 0x651.
                    return static_cast<std::int16_t>(virtualKey | shiftState.windowsBits << 8);
                }
            }
        }
    }
    if (wanted >= 0x01 && wanted <= 0x1A) {
        // Ctrl with a letter types its control character.
        const std::uint8_t letter = static_cast<std::uint8_t>(0x40 + wanted);
        // A letter's virtual key equals its capital ASCII code: 0x01 gives 0x41, then 0x241 with
        // Ctrl. Reached only when no key types the character by itself.
        if (keymap->keycodeFor(letter, false, group) != 0) {
            return static_cast<std::int16_t>(letter | 2 << 8);
        }
    }
    return kNone;
}

std::uint32_t X11KeyboardLayout::MapVirtualKeyA(std::uint32_t code, std::uint32_t mapType) {
    if (mapType != 0 || code == 0 || code > 255) {
        return 0;
    }
    const auto keymap = display_.keymap();
    if (!keymap) {
        return 0;
    }
    const int group = keymap->groupCount() > 1 ? display_.keyboardStatus().group : 0;
    // A virtual key without a key gives keycode 0, which is below the lowest X keycode (8), so
    // scanCodeOf returns 0 for it.
    return keymap->scanCodeOf(keymap->keycodeFor(static_cast<std::uint8_t>(code), false, group));
}

std::uint8_t X11KeyboardLayout::virtualKeyOfKeycode(unsigned keycode) {
    const auto keymap = display_.keymap();
    if (!keymap) {
        return 0;
    }
    const int group = keymap->groupCount() > 1 ? display_.keyboardStatus().group : 0;
    return keymap->virtualKeyOf(keycode, group);
}

}  // namespace kelvora
