#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kelvora {

class X11Display;

/// A global hotkey: one key grabbed on the root window of an X display through a connection
/// and a thread of its own, so that its presses arrive whichever window has the focus and
/// while the user-interface thread is busy. Each press calls `onPress` on that thread.
///
/// The key is grabbed with any modifiers: a macro that is being played may hold Shift or Ctrl,
/// and Num Lock or Caps Lock may be on. When another client holds a grab that overlaps, the
/// combinations of Shift, Lock, Control, Mod1, Mod2 (Num Lock) and Mod4 that are free are
/// grabbed one by one instead.
class X11StopKey {
public:
    /// The keycode of the key whose X keysym is named `keysymName` ("Pause", "F12",
    /// "Scroll_Lock"), on `display`'s keyboard; 0 when no key of the keyboard has it.
    static unsigned keycodeFor(X11Display& display, const std::string& keysymName);

    /// Grabs `keycode` on the display named `displayName` ("" for $DISPLAY). Null, with
    /// `error` saying why, when the display cannot be opened or no grab could be made.
    static std::unique_ptr<X11StopKey> start(const std::string& displayName, unsigned keycode,
                                             std::function<void()> onPress, std::string& error);

    /// Ungrabs the key and ends the thread.
    ~X11StopKey();
    X11StopKey(const X11StopKey&) = delete;
    X11StopKey& operator=(const X11StopKey&) = delete;

    /// Whether the key is grabbed with every modifier (false: some combinations belong to
    /// another client).
    bool grabbedWithAnyModifier() const { return anyModifier_; }

private:
    struct Connection;
    X11StopKey(std::unique_ptr<Connection> connection, unsigned keycode,
               std::function<void()> onPress);
    void run();

    std::unique_ptr<Connection> connection_;
    unsigned keycode_;
    std::function<void()> onPress_;
    bool anyModifier_ = false;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace kelvora
