#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace kelvora {

/// The program's end of the guardian: a small process (kelvora-guardian) that is told of every
/// key and button the XTEST injector presses and releases, over a socket. When the socket
/// closes without the goodbye that destroying this object sends (the program was killed with
/// SIGKILL, or crashed), the guardian releases on the same display what is still down, and
/// exits. A clean end says goodbye after the injector released everything itself.
///
/// The guardian runs in a process group of its own, so a signal to the program's group (a
/// terminal's Ctrl+C) does not end it before the program.
///
/// Messages are two bytes, kind and X code; sends never raise SIGPIPE (a guardian that died
/// leaves the program as it was before guardians, nothing worse). Calls may come from any
/// thread; the injector serialises them.
class X11Guardian {
public:
    /// Starts `helperPath` for the display `displayName` and waits (up to two seconds) until it
    /// has opened the display. Null, with `error` saying why, when it cannot be started.
    static std::unique_ptr<X11Guardian> start(const std::string& helperPath,
                                              const std::string& displayName, std::string& error);
    /// kelvora-guardian beside the running executable, else in the installed helper folder.
    static std::string defaultHelperPath();

    /// Says goodbye, closes the socket and reaps the guardian.
    ~X11Guardian();
    X11Guardian(const X11Guardian&) = delete;
    X11Guardian& operator=(const X11Guardian&) = delete;

    void keyDown(unsigned keycode) { send('K', keycode); }
    void keyUp(unsigned keycode) { send('k', keycode); }
    void buttonDown(unsigned button) { send('B', button); }
    void buttonUp(unsigned button) { send('b', button); }

    pid_t pid() const { return pid_; }

    /// The messages, as the guardian reads them.
    static constexpr char kReady = 'R';    ///< guardian to program: the display is open
    static constexpr char kGoodbye = 'Q';  ///< program to guardian: a clean end, release nothing

private:
    X11Guardian(int socket, pid_t pid) : socket_(socket), pid_(pid) {}
    void send(char kind, unsigned code);

    int socket_ = -1;
    pid_t pid_ = -1;
};

}  // namespace kelvora
