#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;
typedef struct _XDisplay Display;
struct _XkbDesc;

namespace kelvora {

/// A snapshot of the server's keyboard mapping, and the translation between Windows virtual
/// keys and X keycodes.
///
/// How keys work on X: a keycode (8-255) names a physical key. The XKB keymap gives every
/// key up to four groups (one per layout of a multi-layout map, "us,de"), and in each group
/// a list of keysyms, one per shift level; the key's type tells which modifiers select which
/// level (Shift gives level 2; with the type of letters Caps Lock does too; AltGr, which is
/// the real modifier bound to ISO_Level3_Shift, gives levels 3 and 4). Every key also has a
/// name of four characters that says where it sits ("AC01" is the key right of Caps Lock,
/// the A of a US keyboard), whatever it types.
///
/// Windows virtual keys are in between: function, editing, keypad and modifier keys have
/// a key each; a letter's virtual key is the key that types that letter in the active
/// layout; digits and punctuation ("OEM") keys stay where they are on a US keyboard. So a
/// virtual key is found here either by the keysym of the key it means (F1, Home, the letter
/// 'a') or by the name of the position it means ("AE01" for '1'), with the other as the
/// fallback: a keymap of letters other than Latin keeps the letter keys at their US places.
class X11Keymap {
public:
    using Keysym = unsigned long;

    /// Reads the mapping from the server. Null when it cannot be read.
    static std::shared_ptr<const X11Keymap> load(Display* display);

    ~X11Keymap();
    X11Keymap(const X11Keymap&) = delete;
    X11Keymap& operator=(const X11Keymap&) = delete;

    /// Number of groups (layouts) of the mapping, at least 1.
    int groupCount() const { return static_cast<int>(toKeycode_.size()); }

    /// The keycode a virtual key presses while `group` is active; 0 when no key means it.
    /// `extended` (KEYEVENTF_EXTENDEDKEY) picks the keypad's Enter for VK_RETURN and the
    /// right-hand key for VK_CONTROL and VK_MENU, as on a PC keyboard.
    unsigned keycodeFor(std::uint8_t virtualKey, bool extended, int group) const;

    /// Whether KEYEVENTF_EXTENDEDKEY selects another key for this virtual key.
    static bool hasExtendedVariant(std::uint8_t virtualKey);

    /// Every keycode whose state a virtual key reports: both Shift keys for VK_SHIFT (Ctrl,
    /// Alt alike), both Enter keys for VK_RETURN, else the key keycodeFor gives.
    std::vector<unsigned> keycodesOf(std::uint8_t virtualKey, int group) const;

    /// The virtual key of a keycode while `group` is active; 0 when it has none.
    std::uint8_t virtualKeyOf(unsigned keycode, int group) const;

    /// The keysym a key gives in `group` under the real modifiers `mods` (X's mask bits:
    /// ShiftMask, LockMask ...). Caps Lock turns a letter to upper case where the key's type
    /// leaves Lock unused, as X clients do. 0 (NoSymbol) when the key gives none.
    Keysym translate(unsigned keycode, int group, unsigned mods) const;

    /// The real modifier that selects level 3 (AltGr); 0 when no key has ISO_Level3_Shift.
    unsigned levelThreeMask() const { return levelThreeMask_; }
    /// The real modifier that Num Lock locks; 0 when no key has Num_Lock.
    unsigned numLockMask() const { return numLockMask_; }

    /// The PC set-1 scan code of a key (0x1E for the key at the A position), without the
    /// 0xE0 prefix of the extended keys; 0 for keys a PC keyboard does not have.
    std::uint8_t scanCodeOf(unsigned keycode) const;

    /// The four-character position name of a key ("AC01"); empty when it has none.
    std::string keyNameOf(unsigned keycode) const;

    unsigned minKeycode() const { return minKeycode_; }
    unsigned maxKeycode() const { return maxKeycode_; }

private:
    X11Keymap() = default;
    unsigned findByKeysym(Keysym keysym, int group) const;
    unsigned findByName(const char* name) const;
    int effectiveGroup(unsigned keycode, int group) const;
    Keysym keysymAt(unsigned keycode, int group, int level) const;
    void build();

    _XkbDesc* xkb_ = nullptr;
    unsigned minKeycode_ = 8;
    unsigned maxKeycode_ = 255;
    unsigned levelThreeMask_ = 0;
    unsigned numLockMask_ = 0;
    std::array<std::string, 256> names_{};
    // Per group: the keycode of every virtual key, and the virtual key of every keycode.
    std::vector<std::array<std::uint8_t, 256>> toKeycode_;
    std::vector<std::array<std::uint8_t, 256>> toVirtualKey_;
    // The keys behind the extended variants and the right-hand modifiers (0 when absent).
    unsigned keypadEnter_ = 0;
    unsigned rightControl_ = 0;
    unsigned rightAlt_ = 0;
    unsigned rightShift_ = 0;
};

}  // namespace kelvora
