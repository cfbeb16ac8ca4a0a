#pragma once

#include <bitset>
#include <memory>
#include <mutex>
#include <string>

// Xlib's headers define macros (None, Bool, KeyPress, Status ...) that break other code, so
// they stay in the .cpp files; the connection type is declared here the way Xlib declares it.
struct _XDisplay;
typedef struct _XDisplay Display;

namespace kelvora {

class X11Keymap;

/// One connection to an X server, shared by the X11 input backends (injector, keyboard
/// layout, key state) of one program.
///
/// It checks the extensions they rely on: XTEST to send input, XKEYBOARD for the keyboard
/// mapping and its lock state, XInputExtension 2 for the state of mouse buttons 8 and 9
/// (the core protocol's pointer state has bits for buttons 1-5 only). It keeps the current
/// keyboard mapping and reloads it when the server announces a new one.
///
/// The backends that use a display must be destroyed before it. Calls may come from more
/// than one thread (a termination signal may release the keys from another thread): Xlib
/// is put in thread-safe mode before the connection is opened.
class X11Display {
public:
    /// Opens the display `name` ("" means $DISPLAY). Returns null and sets `error` to a
    /// sentence for the user when there is no display to open.
    static std::unique_ptr<X11Display> open(const std::string& name, std::string& error);

    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    Display* display() const { return display_; }
    /// The name the connection was opened with (":1" ...).
    const std::string& name() const { return name_; }

    bool hasXTest() const { return hasXTest_; }
    bool hasXkb() const { return hasXkb_; }
    bool hasXInput2() const { return hasXInput2_; }
    /// The extensions the input backends need that the server lacks, comma-separated; empty
    /// when it has them all.
    std::string missingExtensions() const;

    /// Returns once the server has handled every request sent on this connection.
    void sync();

    /// The current keyboard mapping; a new snapshot after the server announced a change
    /// (a layout switched with setxkbmap, a new keyboard). Null without XKEYBOARD.
    std::shared_ptr<const X11Keymap> keymap();

    /// Keyboard state that XKB keeps on the server.
    struct KeyboardStatus {
        int group = 0;            ///< effective group (the active layout of a multi-layout map)
        unsigned lockedMods = 0;  ///< locked real modifiers (Caps Lock, Num Lock)
    };
    KeyboardStatus keyboardStatus();
    /// Whether the "Scroll Lock" indicator is lit (Scroll Lock locks no modifier of its own).
    bool scrollLockOn();

    /// The pointer buttons down now (bit n = X button n, 1-31). Buttons 8 and 9 are seen only
    /// when the server has XInputExtension 2.
    std::bitset<32> pointerButtonsDown();

    /// The keycodes down now (bit n = X keycode n), as the server's XQueryKeymap reports them.
    std::bitset<256> keysDown();

    /// The keycodes held down now on the user's keyboards: every keyboard attached to a master
    /// apart from the XTEST ones, each as that device reports its own keys. This differs from
    /// keysDown() after an XTEST release of a key a keyboard holds: the server passes such a
    /// release on, so the core keyboard reports the key up, while the keyboard holding it
    /// still reports it down. Empty without XInputExtension.
    std::bitset<256> keysHeldOnKeyboards();

    /// Keys let go of through XTEST that the XTEST keyboard did not hold: a keyboard of the
    /// user may still hold them although the server's key map says up. The injector notes
    /// them; the key state asks the keyboards about these keys only, and forgets one once no
    /// keyboard holds it.
    void noteReleasedForKeyboards(unsigned keycode);
    std::bitset<256> releasedForKeyboards();
    void forgetReleasedForKeyboards(unsigned keycode);

private:
    X11Display() = default;
    void drainEvents();

    Display* display_ = nullptr;
    std::string name_;
    bool hasXTest_ = false;
    bool hasXkb_ = false;
    bool hasXInput2_ = false;
    int xkbEventBase_ = 0;
    unsigned long scrollLockAtom_ = 0;
    std::mutex mutex_;  // guards keymap_ and the event queue
    std::shared_ptr<const X11Keymap> keymap_;
    bool keymapStale_ = true;
    std::mutex releasedMutex_;  // guards releasedForKeyboards_ (player thread, poll)
    std::bitset<256> releasedForKeyboards_;
};

}  // namespace kelvora
