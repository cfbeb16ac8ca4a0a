#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/InputInjector.h"

namespace kelvora {

class X11Display;
class X11Guardian;

/// Synthetic input through the XTEST extension: the server takes the events as if they came
/// from a keyboard and mouse of its own ("XTEST keyboard", "XTEST pointer"), so every client,
/// games included, sees ordinary key and button events.
///
/// - A virtual key presses the key it means in the active layout (X11Keymap); a code that
///   names no key sends nothing. Scan codes are not used: X addresses keys by keycode.
/// - Mouse: left, middle and right are X buttons 1, 2 and 3. `data` of MOUSEEVENTF_XDOWN and
///   MOUSEEVENTF_XUP holds the X buttons as on Windows, a mask: 1 (X1, "MOUSE4") is X button
///   8, 2 (X2, "MOUSE5") is button 9, 3 both, other bits nothing. A wheel event turns each
///   whole notch of `data` (WHEEL_DELTA = 120) into a press and release of button 4 (away
///   from the user, positive) or 5; a remainder under one notch sends nothing. One call sends
///   its buttons in the order left, right, middle, X, wheel, downs before ups. Nothing here
///   moves the pointer: MOUSEEVENTF_ABSOLUTE without a move flag, or alone, sends nothing.
/// - Each call is flushed to the server before it returns.
/// - It tracks the keycodes and buttons it holds down, in press order, and releases them all,
///   last pressed first, on releaseAll() and when destroyed. A key-down of a held key is sent
///   again (key repeat) and held once. The key-up of a virtual key releases the keycode its
///   key-down pressed, even when the layout changed in between.
/// - Keys are shared with the user's keyboards through the core keyboard: an XTEST release of
///   a key the user holds reaches every client (the player lets go of a held push-to-activate
///   key that way), and a key this injector pressed that the user then released on their
///   keyboard is up for every client but still down on the XTEST keyboard. A key-down of such
///   a key first lets go of it on the XTEST keyboard, since the server would take the press
///   for key repeat and drop it for a modifier.
/// - Calls may come from any thread; they are serialised.
///
/// The server keeps what an XTEST client held when the client goes away without releasing it
/// (killed with SIGKILL, crashed): the keys stay down for every program until an XTEST
/// release comes. So a program must call releaseAll, or destroy the injector, on every way out
/// it controls, termination signals included; for the ways it does not control,
/// releaseLeftoverSyntheticInput lets the next run (or a command) clean up, and a guardian
/// (X11Guardian) that knows what is held lets go of it as soon as the program is gone.
class X11InputInjector final : public InputInjector {
public:
    explicit X11InputInjector(X11Display& display);
    ~X11InputInjector() override;
    X11InputInjector(const X11InputInjector&) = delete;
    X11InputInjector& operator=(const X11InputInjector&) = delete;

    void keybd_event(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags,
                     std::uintptr_t extraInfo) override;
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t data,
                     std::uintptr_t extraInfo) override;
    void releaseAll() override;

    /// From now on every press and release is also told to `guardian` (null: to none), a
    /// press before it is sent and a release after, so that the guardian never misses a key
    /// that is down. Call before the first event; the guardian must outlive the injector or
    /// the next call.
    void setGuardian(X11Guardian* guardian);

    /// Releases every key and button the server's XTEST keyboard and pointer hold, whoever
    /// pressed them: what a program left down when it was killed or crashed. Keys and
    /// buttons held on the real keyboard and mouse are not touched (they are other devices);
    /// keys another running XTEST client holds on purpose are released too. Returns how many
    /// keys and buttons it released.
    int releaseLeftoverSyntheticInput();

    /// The X keycodes held now, in press order.
    std::vector<unsigned> heldKeycodes() const;
    /// The X buttons held now, in press order.
    std::vector<unsigned> heldButtons() const;

private:
    void sendKey(unsigned keycode, bool press);
    void sendButton(unsigned button, bool press);
    void flush();

    X11Display& display_;
    X11Guardian* guardian_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<unsigned> heldKeys_;
    std::vector<unsigned> heldButtons_;
    // The keycode pressed for a virtual key (with the extended flag where it selects another
    // key), so that its key-up releases that key.
    std::map<std::uint16_t, unsigned> pressedFor_;
};

}  // namespace kelvora
