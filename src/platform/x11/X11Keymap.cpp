/*
 * Translates between Windows virtual keys, X keycodes, keysyms and scan codes from one copy of the
 * server's XKB keyboard description. load fetches the description and has build derive the lookup
 * tables, a pair for each group (virtual key to keycode and back); the lookups then work from
 * memory, without requests to the server. Keycode 0 and virtual key 0 stand for "none", which
 * works because X keycodes start at 8. translate does not use the tables: it applies the key's XKB
 * type to the modifiers on each call. A loaded object does not follow later changes of the
 * server's keymap.
 */
#include "platform/x11/X11Keymap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>
#include <string_view>

namespace kelvora {

namespace {

// How a virtual key finds its key: by the keysym the key gives (searched at the lowest level
// first), by its position name, or both in the order `byPosition` says.
struct VirtualKeyEntry {
    std::uint8_t virtualKey;
    KeySym keysym;     // 0: none
    const char* name;  // nullptr: none
    bool byPosition;   // the position name decides, the keysym is the fallback
};

// Entries with this value are found by position name only. build must skip the keysym search for
// them: 0 is also NoSymbol, which would match the first key with an empty level.
constexpr KeySym kNoKeysym = 0;

// The order matters where two virtual keys reach the same key: the first one is the virtual
// key reported for it (VK_SHIFT rather than VK_LSHIFT, a letter rather than the punctuation
// key that sits there on a US keyboard).
constexpr VirtualKeyEntry kTable[] = {
    {0x08, XK_BackSpace, "BKSP", false},
    {0x09, XK_Tab, "TAB", false},
    {0x0D, XK_Return, "RTRN", false},
    {0x10, XK_Shift_L, "LFSH", false},
    {0x11, XK_Control_L, "LCTL", false},
    {0x12, XK_Alt_L, "LALT", false},
    {0x13, XK_Pause, "PAUS", false},
    {0x14, XK_Caps_Lock, "CAPS", false},
    {0x1B, XK_Escape, "ESC", false},
    {0x20, XK_space, "SPCE", false},
    {0x21, XK_Prior, "PGUP", false},
    {0x22, XK_Next, "PGDN", false},
    {0x23, XK_End, "END", false},
    {0x24, XK_Home, "HOME", false},
    {0x25, XK_Left, "LEFT", false},
    {0x26, XK_Up, "UP", false},
    {0x27, XK_Right, "RGHT", false},
    {0x28, XK_Down, "DOWN", false},
    {0x2C, XK_Print, "PRSC", false},
    {0x2D, XK_Insert, "INS", false},
    {0x2E, XK_Delete, "DELE", false},
    // Digits keep their places on the number row, whatever they type there.
    {0x30, XK_0, "AE10", true},
    {0x31, XK_1, "AE01", true},
    {0x32, XK_2, "AE02", true},
    {0x33, XK_3, "AE03", true},
    {0x34, XK_4, "AE04", true},
    {0x35, XK_5, "AE05", true},
    {0x36, XK_6, "AE06", true},
    {0x37, XK_7, "AE07", true},
    {0x38, XK_8, "AE08", true},
    {0x39, XK_9, "AE09", true},
    // Letters follow the layout (on a French keyboard A is where a US keyboard has Q); the US
    // place is the fallback for layouts without Latin letters.
    {0x41, XK_a, "AC01", false},
    {0x42, XK_b, "AB05", false},
    {0x43, XK_c, "AB03", false},
    {0x44, XK_d, "AC03", false},
    {0x45, XK_e, "AD03", false},
    {0x46, XK_f, "AC04", false},
    {0x47, XK_g, "AC05", false},
    {0x48, XK_h, "AC06", false},
    {0x49, XK_i, "AD08", false},
    {0x4A, XK_j, "AC07", false},
    {0x4B, XK_k, "AC08", false},
    {0x4C, XK_l, "AC09", false},
    {0x4D, XK_m, "AB07", false},
    {0x4E, XK_n, "AB06", false},
    {0x4F, XK_o, "AD09", false},
    {0x50, XK_p, "AD10", false},
    {0x51, XK_q, "AD01", false},
    {0x52, XK_r, "AD04", false},
    {0x53, XK_s, "AC02", false},
    {0x54, XK_t, "AD05", false},
    {0x55, XK_u, "AD07", false},
    {0x56, XK_v, "AB04", false},
    {0x57, XK_w, "AD02", false},
    {0x58, XK_x, "AB02", false},
    {0x59, XK_y, "AD06", false},
    {0x5A, XK_z, "AB01", false},
    {0x5B, XK_Super_L, "LWIN", false},
    {0x5C, XK_Super_R, "RWIN", false},
    {0x5D, XK_Menu, "COMP", false},
    // The keypad's keys are where they are; what they type depends on Num Lock.
    {0x60, XK_KP_0, "KP0", true},
    {0x61, XK_KP_1, "KP1", true},
    {0x62, XK_KP_2, "KP2", true},
    {0x63, XK_KP_3, "KP3", true},
    {0x64, XK_KP_4, "KP4", true},
    {0x65, XK_KP_5, "KP5", true},
    {0x66, XK_KP_6, "KP6", true},
    {0x67, XK_KP_7, "KP7", true},
    {0x68, XK_KP_8, "KP8", true},
    {0x69, XK_KP_9, "KP9", true},
    {0x6A, XK_KP_Multiply, "KPMU", true},
    {0x6B, XK_KP_Add, "KPAD", true},
    {0x6C, XK_KP_Separator, nullptr, false},
    {0x6D, XK_KP_Subtract, "KPSU", true},
    {0x6E, XK_KP_Decimal, "KPDL", true},
    {0x6F, XK_KP_Divide, "KPDV", true},
    {0x70, XK_F1, "FK01", false},
    {0x71, XK_F2, "FK02", false},
    {0x72, XK_F3, "FK03", false},
    {0x73, XK_F4, "FK04", false},
    {0x74, XK_F5, "FK05", false},
    {0x75, XK_F6, "FK06", false},
    {0x76, XK_F7, "FK07", false},
    {0x77, XK_F8, "FK08", false},
    {0x78, XK_F9, "FK09", false},
    {0x79, XK_F10, "FK10", false},
    {0x7A, XK_F11, "FK11", false},
    {0x7B, XK_F12, "FK12", false},
    {0x7C, XK_F13, "FK13", false},
    {0x7D, XK_F14, "FK14", false},
    {0x7E, XK_F15, "FK15", false},
    {0x7F, XK_F16, "FK16", false},
    {0x80, XK_F17, "FK17", false},
    {0x81, XK_F18, "FK18", false},
    {0x82, XK_F19, "FK19", false},
    {0x83, XK_F20, "FK20", false},
    {0x84, XK_F21, "FK21", false},
    {0x85, XK_F22, "FK22", false},
    {0x86, XK_F23, "FK23", false},
    {0x87, XK_F24, "FK24", false},
    {0x90, XK_Num_Lock, "NMLK", false},
    {0x91, XK_Scroll_Lock, "SCLK", false},
    {0xA0, XK_Shift_L, "LFSH", false},
    {0xA1, XK_Shift_R, "RTSH", false},
    {0xA2, XK_Control_L, "LCTL", false},
    {0xA3, XK_Control_R, "RCTL", false},
    {0xA4, XK_Alt_L, "LALT", false},
    // The right Alt key is AltGr on many layouts; VK_RMENU is that key either way.
    {0xA5, XK_Alt_R, "RALT", true},
    // Punctuation keys at their US places: ;: =+ ,< -_ .> /? `~ [{ \| ]} '" and the extra key
    // left of Z on ISO keyboards.
    {0xBA, kNoKeysym, "AC10", true},
    {0xBB, kNoKeysym, "AE12", true},
    {0xBC, kNoKeysym, "AB08", true},
    {0xBD, kNoKeysym, "AE11", true},
    {0xBE, kNoKeysym, "AB09", true},
    {0xBF, kNoKeysym, "AB10", true},
    {0xC0, kNoKeysym, "TLDE", true},
    {0xDB, kNoKeysym, "AD11", true},
    {0xDC, kNoKeysym, "BKSL", true},
    {0xDD, kNoKeysym, "AD12", true},
    {0xDE, kNoKeysym, "AC11", true},
    {0xE2, kNoKeysym, "LSGT", true},
};

// PC set-1 scan codes by key position; the extended keys (sent with an 0xE0 prefix) give the
// code after the prefix, as MapVirtualKeyA does.
struct ScanCodeEntry {
    const char* name;
    // Not unique: RTRN and KPEN both have 0x1C, since the prefix that tells them apart is dropped.
    // 0 is not used, so scanCodeOf can return it for a key not listed here.
    std::uint8_t scanCode;
};
constexpr ScanCodeEntry kScanCodes[] = {
    {"ESC", 0x01},
    {"AE01", 0x02},
    {"AE02", 0x03},
    {"AE03", 0x04},
    {"AE04", 0x05},
    {"AE05", 0x06},
    {"AE06", 0x07},
    {"AE07", 0x08},
    {"AE08", 0x09},
    {"AE09", 0x0A},
    {"AE10", 0x0B},
    {"AE11", 0x0C},
    {"AE12", 0x0D},
    {"BKSP", 0x0E},
    {"TAB", 0x0F},
    {"AD01", 0x10},
    {"AD02", 0x11},
    {"AD03", 0x12},
    {"AD04", 0x13},
    {"AD05", 0x14},
    {"AD06", 0x15},
    {"AD07", 0x16},
    {"AD08", 0x17},
    {"AD09", 0x18},
    {"AD10", 0x19},
    {"AD11", 0x1A},
    {"AD12", 0x1B},
    {"RTRN", 0x1C},
    {"LCTL", 0x1D},
    {"AC01", 0x1E},
    {"AC02", 0x1F},
    {"AC03", 0x20},
    {"AC04", 0x21},
    {"AC05", 0x22},
    {"AC06", 0x23},
    {"AC07", 0x24},
    {"AC08", 0x25},
    {"AC09", 0x26},
    {"AC10", 0x27},
    {"AC11", 0x28},
    {"TLDE", 0x29},
    {"LFSH", 0x2A},
    {"BKSL", 0x2B},
    {"AB01", 0x2C},
    {"AB02", 0x2D},
    {"AB03", 0x2E},
    {"AB04", 0x2F},
    {"AB05", 0x30},
    {"AB06", 0x31},
    {"AB07", 0x32},
    {"AB08", 0x33},
    {"AB09", 0x34},
    {"AB10", 0x35},
    {"RTSH", 0x36},
    {"KPMU", 0x37},
    {"LALT", 0x38},
    {"SPCE", 0x39},
    {"CAPS", 0x3A},
    {"FK01", 0x3B},
    {"FK02", 0x3C},
    {"FK03", 0x3D},
    {"FK04", 0x3E},
    {"FK05", 0x3F},
    {"FK06", 0x40},
    {"FK07", 0x41},
    {"FK08", 0x42},
    {"FK09", 0x43},
    {"FK10", 0x44},
    {"NMLK", 0x45},
    {"SCLK", 0x46},
    {"KP7", 0x47},
    {"KP8", 0x48},
    {"KP9", 0x49},
    {"KPSU", 0x4A},
    {"KP4", 0x4B},
    {"KP5", 0x4C},
    {"KP6", 0x4D},
    {"KPAD", 0x4E},
    {"KP1", 0x4F},
    {"KP2", 0x50},
    {"KP3", 0x51},
    {"KP0", 0x52},
    {"KPDL", 0x53},
    {"LSGT", 0x56},
    {"FK11", 0x57},
    {"FK12", 0x58},
    {"FK13", 0x64},
    {"FK14", 0x65},
    {"FK15", 0x66},
    {"FK16", 0x67},
    {"FK17", 0x68},
    {"FK18", 0x69},
    {"FK19", 0x6A},
    {"FK20", 0x6B},
    {"FK21", 0x6C},
    {"FK22", 0x6D},
    {"FK23", 0x6E},
    {"FK24", 0x76},
    // extended
    {"KPEN", 0x1C},
    {"RCTL", 0x1D},
    {"KPDV", 0x35},
    {"PRSC", 0x37},
    {"RALT", 0x38},
    {"PAUS", 0x45},
    {"HOME", 0x47},
    {"UP", 0x48},
    {"PGUP", 0x49},
    {"LEFT", 0x4B},
    {"RGHT", 0x4D},
    {"END", 0x4F},
    {"DOWN", 0x50},
    {"PGDN", 0x51},
    {"INS", 0x52},
    {"DELE", 0x53},
    {"LWIN", 0x5B},
    {"RWIN", 0x5C},
    {"COMP", 0x5D},
};

// A four-character name such as AE01 fills the array with no terminating zero, so the length must
// be bounded; shorter ones such as TAB are padded with zeros.
std::string keyName(const char (&name)[XkbKeyNameLength]) {
    return std::string(name, strnlen(name, XkbKeyNameLength));
}

}  // namespace

// Returns null when either request fails, so callers must check before use.
std::shared_ptr<const X11Keymap> X11Keymap::load(Display* display) {
    XkbDescPtr xkb =
        XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (xkb == nullptr) {
        return nullptr;
    }
    if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) != Success) {
        XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
        return nullptr;
    }
    std::shared_ptr<X11Keymap> keymap(new X11Keymap);
    // Handed over before build runs, so that the destructor frees the description if an allocation
    // in build throws.
    keymap->xkb_ = xkb;
    keymap->build();
    return keymap;
}

X11Keymap::~X11Keymap() {
    if (xkb_ != nullptr) {
        XkbFreeKeyboard(xkb_, XkbAllComponentsMask, True);
    }
}

// Works in two passes. The first reads the key names, modifier masks and group count; the second
// fills the tables and depends on the first, since findByName searches names_ and the tables are
// sized by the group count.
void X11Keymap::build() {
    minKeycode_ = xkb_->min_key_code;
    maxKeycode_ = xkb_->max_key_code;
    // At least one group, even if no key has symbols: the lookups fall back to group 0 for a group
    // out of range and index it without a further check.
    int groups = 1;
    for (unsigned keycode = minKeycode_; keycode <= maxKeycode_; ++keycode) {
        groups = std::max(groups, static_cast<int>(XkbKeyNumGroups(xkb_, keycode)));
        if (xkb_->names != nullptr && xkb_->names->keys != nullptr) {
            names_[keycode] = keyName(xkb_->names->keys[keycode].name);
        }
        // The modifiers bound to the AltGr and Num Lock keys.
        const int symbols = XkbKeyNumSyms(xkb_, keycode);
        // Runs over the symbols of every group and level, so a key counts even if only one of its
        // levels carries the keysym. A key bound to no modifier adds 0, so a mask stays 0 when no
        // bound key has the keysym.
        for (int i = 0; i < symbols; ++i) {
            const KeySym keysym = XkbKeySym(xkb_, keycode, i);
            if (keysym == XK_ISO_Level3_Shift) {
                levelThreeMask_ |= xkb_->map->modmap[keycode];
            } else if (keysym == XK_Num_Lock) {
                numLockMask_ |= xkb_->map->modmap[keycode];
            }
        }
    }

    toKeycode_.assign(groups, {});
    toVirtualKey_.assign(groups, {});
    for (int group = 0; group < groups; ++group) {
        auto& keycodes = toKeycode_[group];
        auto& virtualKeys = toVirtualKey_[group];
        for (const VirtualKeyEntry& entry : kTable) {
            unsigned keycode = 0;
            const auto byName = [&] { return entry.name ? findByName(entry.name) : 0U; };
            const auto bySymbol = [&] {
                return entry.keysym != kNoKeysym ? findByKeysym(entry.keysym, group) : 0U;
            };
            // For example, 0x41 looks for the keysym of a first: a French group has it at AD01,
            // while a group with only Cyrillic letters has none and falls back to the place AC01.
            keycode = entry.byPosition ? byName() : bySymbol();
            if (keycode == 0) {
                keycode = entry.byPosition ? bySymbol() : byName();
            }
            if (keycode == 0 || keycode > 255) {
                continue;
            }
            keycodes[entry.virtualKey] = static_cast<std::uint8_t>(keycode);
            // Only the first entry to reach a keycode names it. On a French layout M is at AC10:
            // 0x4D claims the key, and 0xBA later maps to the same keycode without replacing it.
            if (virtualKeys[keycode] == 0) {
                virtualKeys[keycode] = entry.virtualKey;
            }
        }
        // A window sees either Shift, Ctrl or Alt key as the generic virtual key.
        for (const auto& [side, generic] :
             {std::pair{0xA1, 0x10}, std::pair{0xA3, 0x11}, std::pair{0xA5, 0x12}}) {
            // Replaces the right-hand keys' own codes, such as 0xA1, in the reverse table only, so
            // toKeycode_ can still tell the sides apart. The left keys already have the generic
            // code, as its entry comes first.
            if (keycodes[side] != 0) {
                virtualKeys[keycodes[side]] = static_cast<std::uint8_t>(generic);
            }
        }
    }
    // Virtual key 0x0D has one slot per group, meant for the main Enter key, so the keypad's Enter
    // is kept apart; it is looked up once, in group 0, and used for all groups.
    keypadEnter_ = findByKeysym(XK_KP_Enter, 0);
    if (keypadEnter_ == 0) {
        keypadEnter_ = findByName("KPEN");
    }
    if (keypadEnter_ != 0 && keypadEnter_ <= 255) {
        for (auto& virtualKeys : toVirtualKey_) {
            virtualKeys[keypadEnter_] = 0x0D;
        }
    }
}

// Returns a group the key really has, or -1 for a key without symbols. Keys such as Enter often
// define only one group, and this step lets them be found and translated while another group is
// active.
int X11Keymap::effectiveGroup(unsigned keycode, int group) const {
    // The server's rule for a group a key does not have: wrap, clamp or redirect, as the
    // key's group info says.
    const int groups = XkbKeyNumGroups(xkb_, keycode);
    if (groups == 0) {
        return -1;
    }
    if (group < groups) {
        return group;
    }
    const unsigned info = XkbKeyGroupInfo(xkb_, keycode);
    switch (XkbOutOfRangeGroupAction(info)) {
        case XkbClampIntoRange:
            return groups - 1;
        case XkbRedirectIntoRange: {
            const int target = XkbOutOfRangeGroupNumber(info);
            return target < groups ? target : 0;
        }
        default:
            // Wraps around: group 3 on a key with two groups gives 3 % 2 = 1, and on a key with
            // one group it gives 0.
            return group % groups;
    }
}

X11Keymap::Keysym X11Keymap::keysymAt(unsigned keycode, int group, int level) const {
    if (keycode < minKeycode_ || keycode > maxKeycode_) {
        return NoSymbol;
    }
    const int effective = effectiveGroup(keycode, group);
    // Groups can have fewer levels than the key's widest one; a level past the group's own width
    // holds no symbol of it.
    if (effective < 0 || level >= XkbKeyGroupWidth(xkb_, keycode, effective)) {
        return NoSymbol;
    }
    return XkbKeySymEntry(xkb_, keycode, level, effective);
}

// Returns the lowest keycode among the keys that give the keysym at the lowest level, or 0 if none
// does. With the levels in the outer loop, keycode 60 giving it at level 0 beats keycode 20 giving
// it at level 1.
unsigned X11Keymap::findByKeysym(Keysym keysym, int group) const {
    int widest = 1;
    for (unsigned keycode = minKeycode_; keycode <= maxKeycode_; ++keycode) {
        widest = std::max(widest, static_cast<int>(XkbKeyGroupsWidth(xkb_, keycode)));
    }
    // The lowest level wins: the key that gives the keysym without modifiers.
    for (int level = 0; level < widest; ++level) {
        for (unsigned keycode = minKeycode_; keycode <= maxKeycode_; ++keycode) {
            if (keysymAt(keycode, group, level) == keysym) {
                return keycode;
            }
        }
    }
    return 0;
}

// Position names belong to the key, not to a group, so the result is the same for each group. The
// keys' own names are compared first; aliases are a second chance for keymaps that name a position
// differently.
unsigned X11Keymap::findByName(const char* name) const {
    const std::string_view wanted(name);
    for (unsigned keycode = minKeycode_; keycode <= maxKeycode_; ++keycode) {
        if (names_[keycode] == wanted) {
            return keycode;
        }
    }
    if (xkb_->names != nullptr && xkb_->names->key_aliases != nullptr) {
        for (int i = 0; i < xkb_->names->num_key_aliases; ++i) {
            const XkbKeyAliasRec& alias = xkb_->names->key_aliases[i];
            if (keyName(alias.alias) == wanted) {
                const std::string real = keyName(alias.real);
                for (unsigned keycode = minKeycode_; keycode <= maxKeycode_; ++keycode) {
                    if (names_[keycode] == real) {
                        return keycode;
                    }
                }
            }
        }
    }
    return 0;
}

// The virtual keys for which keycodeFor has a separate extended key: Enter, Ctrl and Alt. The two
// lists must change together. Shift is absent because Windows does not mark the right Shift key as
// extended.
bool X11Keymap::hasExtendedVariant(std::uint8_t virtualKey) {
    return virtualKey == 0x0D || virtualKey == 0x11 || virtualKey == 0x12;
}

// Gives a single key, unlike keycodesOf: the main Enter or the left Ctrl or Alt, or with extended
// the keypad or right-hand one. For other virtual keys extended makes no difference. 0 means that
// no key was found.
unsigned X11Keymap::keycodeFor(std::uint8_t virtualKey, bool extended, int group) const {
    if (group < 0 || group >= groupCount()) {
        group = 0;
    }
    if (extended) {
        switch (virtualKey) {
            case 0x0D:
                return keypadEnter_;
            case 0x11:
                return toKeycode_[group][0xA3];
            case 0x12:
                return toKeycode_[group][0xA5];
            default:
                break;
        }
    }
    return toKeycode_[group][virtualKey];
}

// Gives the keys that count as the virtual key, for callers asking whether it is down. Missing
// keys are dropped, so the result can be empty but holds no 0.
std::vector<unsigned> X11Keymap::keycodesOf(std::uint8_t virtualKey, int group) const {
    if (group < 0 || group >= groupCount()) {
        group = 0;
    }
    const auto& keycodes = toKeycode_[group];
    std::vector<unsigned> result;
    auto add = [&result](unsigned keycode) {
        if (keycode != 0) {
            result.push_back(keycode);
        }
    };
    switch (virtualKey) {
        case 0x10:
            add(keycodes[0xA0]);
            add(keycodes[0xA1]);
            break;
        case 0x11:
            add(keycodes[0xA2]);
            add(keycodes[0xA3]);
            break;
        case 0x12:
            add(keycodes[0xA4]);
            add(keycodes[0xA5]);
            break;
        case 0x0D:
            add(keycodes[0x0D]);
            add(keypadEnter_);
            break;
        default:
            add(keycodes[virtualKey]);
            break;
    }
    return result;
}

std::uint8_t X11Keymap::virtualKeyOf(unsigned keycode, int group) const {
    if (keycode > 255) {
        return 0;
    }
    if (group < 0 || group >= groupCount()) {
        group = 0;
    }
    return toVirtualKey_[group][keycode];
}

X11Keymap::Keysym X11Keymap::translate(unsigned keycode, int group, unsigned mods) const {
    if (keycode < minKeycode_ || keycode > maxKeycode_) {
        return NoSymbol;
    }
    const int effective = effectiveGroup(keycode, group);
    if (effective < 0) {
        return NoSymbol;
    }
    const XkbKeyTypeRec* type = XkbKeyKeyType(xkb_, keycode, effective);
    int level = 0;
    unsigned preserve = 0;
    for (int i = 0; i < type->map_count; ++i) {
        const XkbKTMapEntryRec& entry = type->map[i];
        // Modifiers the type does not use are masked off, then the rest must match exactly; with
        // no match the level stays 0. For a type using Shift (1) and Lock (2) with an entry for
        // each alone, mods 1 or 2 gives level 1, but mods 3 matches neither and gives level 0, so
        // Caps Lock with Shift types a small letter.
        if (entry.active && (mods & type->mods.mask) == entry.mods.mask) {
            level = entry.level;
            if (type->preserve != nullptr) {
                preserve = type->preserve[i].mask;
            }
            break;
        }
    }
    KeySym keysym = keysymAt(keycode, effective, level);
    const unsigned consumed = type->mods.mask & ~preserve;
    // Lock still acts when the type did not consume it. For a type that uses Shift only, mods 2
    // gives level 0 and consumed 1, so a becomes A here; keysyms without case, such as digits,
    // come back from XConvertCase unchanged.
    if ((mods & LockMask) != 0 && (consumed & LockMask) == 0 && keysym != NoSymbol) {
        KeySym lower = 0;
        KeySym upper = 0;
        XConvertCase(keysym, &lower, &upper);
        keysym = upper;
    }
    return keysym;
}

std::uint8_t X11Keymap::scanCodeOf(unsigned keycode) const {
    if (keycode < minKeycode_ || keycode > maxKeycode_) {
        return 0;
    }
    for (const ScanCodeEntry& entry : kScanCodes) {
        // Goes by position name, so the key named AC01 gives 0x1E whatever letter the layout puts
        // there.
        if (names_[keycode] == entry.name) {
            return entry.scanCode;
        }
    }
    return 0;
}

std::string X11Keymap::keyNameOf(unsigned keycode) const {
    // Empty also for a key that the server gave no name.
    return keycode <= 255 ? names_[keycode] : std::string();
}

}  // namespace kelvora
