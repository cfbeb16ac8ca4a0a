#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;
typedef struct _XDisplay Display;

namespace kelvora::test {

/// One input event as the X server delivered it.
struct RecordedEvent {
    enum class Type { kKeyPress, kKeyRelease, kButtonPress, kButtonRelease, kMotion };
    Type type;
    unsigned code = 0;         ///< X keycode or button (0 for motion)
    std::string keysym;        ///< keysym name of the key in group 1, level 1 ("a", "Shift_L")
    std::string keyName;       ///< position name of the key ("AC01", "KPEN")
    std::uint64_t timeMs = 0;  ///< server time, which is CLOCK_MONOTONIC in ms on Linux
};

/// A second X client that records every key, button and motion event the server delivers,
/// from any device, as XInput2 raw events on the root window. Tests use it to see what a
/// program sent through the input injector, with the server's time stamps.
///
/// To be sure an event sent on another connection is recorded, make that connection
/// synchronous first (X11Display::sync, XSync), then call events(): it makes a round trip
/// of its own, so everything the server generated before is read.
class XEventRecorder {
public:
    /// Connects to `displayName` ("" means $DISPLAY) and starts recording.
    explicit XEventRecorder(const std::string& displayName = "");
    ~XEventRecorder();
    XEventRecorder(const XEventRecorder&) = delete;
    XEventRecorder& operator=(const XEventRecorder&) = delete;

    /// Whether recording runs; error() says why not.
    bool ok() const { return display_ != nullptr && error_.empty(); }
    const std::string& error() const { return error_; }

    /// Every event recorded since the start or the last clear().
    const std::vector<RecordedEvent>& events();
    /// Waits up to `timeoutMs` until at least `count` events are recorded; returns them.
    const std::vector<RecordedEvent>& waitForEvents(std::size_t count, int timeoutMs = 2000);
    /// Forgets the events recorded so far (after reading what is pending).
    void clear();

    /// Keys down now on the server (XQueryKeymap), by keycode.
    std::vector<unsigned> keycodesDown();
    /// Pointer buttons down now (XIQueryPointer), by X button.
    std::vector<unsigned> buttonsDown();
    std::pair<int, int> pointerPosition();
    void warpPointer(int x, int y);
    /// The keycode of the key that has `keysym`; 0 when none has it.
    unsigned keycodeOfKeysym(unsigned long keysym);
    /// Keysym name of a keycode (group 1, level 1).
    std::string keysymOf(unsigned keycode);

    /// Presses or releases a key on the server's own keyboard device rather than the XTEST
    /// one, as a user holding a key on the real keyboard does.
    bool pressRealKey(unsigned keycode, bool press);

    /// Presses or releases a key through XTEST from this connection, as another program
    /// sending input does; returns once the server has it.
    void xtestKey(unsigned keycode, bool press);

    /// Releases every key and button down now (through XTEST, and on the real keyboard the
    /// keys pressRealKey holds): cleans up after a client that ended without releasing.
    void releaseEverything();

private:
    void readPending();

    Display* display_ = nullptr;
    int xinputOpcode_ = 0;
    std::string error_;
    std::vector<RecordedEvent> events_;
    std::vector<std::string> keyNames_;  // by keycode
    std::vector<unsigned> realKeysHeld_;
};

}  // namespace kelvora::test
