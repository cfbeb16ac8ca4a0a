#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KeyboardLayout.h"

namespace kelvora {

/// A key with a name of its own in key-combination strings ("{F1}", "{KP_5}", "{PRNT SCRN}").
struct SpecialKeyName {
    std::string_view name;
    std::uint8_t virtualKey;
    bool extended;  ///< sent with KEYEVENTF_EXTENDEDKEY
};

/// The 47 special key names in the order Keycode2Virtualkey searches them. Names are exact,
/// case-sensitive text: they are written to command list files and compared literally.
std::span<const SpecialKeyName> specialKeyNames();

/// Input kinds of a key-combination string or bare key name.
inline constexpr std::string_view kInputKindKey = "KEY";
inline constexpr std::string_view kInputKindMouse = "MOUSE";
inline constexpr std::string_view kInputKindJoy = "JOY";

/// "MOUSE" when the string starts with "MOUSE", else "JOY" when it starts with "JOY", else
/// "KEY". Case-sensitive and on the whole string, so "Shift + MOUSE LEFT" is a "KEY".
std::string_view getInputKind(std::string_view keyString);

/// The modifier prefix of a key-combination string for a mask of 1 Shift, 2 Ctrl, 4 Alt, in
/// the order Shift, Ctrl, Alt ("Shift + Ctrl + "). Masks outside 1..7 have no prefix.
std::string_view modifierPrefix(int mask);

/// Turns a bare key name back into a virtual-key code. Special names give their code and set
/// `extended` for the keys sent as extended keys (false for the others). Any other name is
/// taken by its first character and gives VkKeyScanA of it unchanged: the key in the low byte
/// and the shift state the layout needs in the high byte (so "A" gives 0x141 on a US layout),
/// or -1 when no key types the character. An empty name gives 0 and leaves `extended` as it
/// was. `keyName` is UTF-8; the character is looked up as its Windows-1252 code.
std::int32_t Keycode2Virtualkey(KeyboardLayout& layout, std::string_view keyName, bool& extended);

/// The Windows-1252 character the key `keyCode` types with Shift, Ctrl and Alt released and
/// every lock key as it is now; 0 when it types none.
std::int16_t keyCodeToChar(KeyboardLayout& layout, std::int16_t keyCode);

/// Names a key press seen by a key box: the modifier prefix of `shiftMask` followed by the
/// special name of `keyCode`, or by the character the key types without modifiers. Shift,
/// Ctrl or Alt pressed alone give the prefix alone, trailing blank included ("Shift + ").
/// Print Screen arrives as 0x2A here, and Tab is named by its character ("{TAB}" is offered
/// in the special-keys list instead). The result is UTF-8.
std::string getComboName(KeyboardLayout& layout, std::int16_t keyCode, std::int16_t shiftMask);

/// Rows of the special-keys pick list, header first.
std::vector<std::string> specialKeyRows();

/// Rows of the mouse-buttons pick list, header first. The editor offers the wheel
/// (`addWheel`); the extra buttons 6 to 8 only where asked (`addX678`).
std::vector<std::string> mouseJoyRows(bool addWheel, bool addX678);

}  // namespace kelvora
