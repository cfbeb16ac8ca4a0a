/*
 * Reads raw input on a private X connection and thread, and posts each event to the dispatcher,
 * which runs the sink. start() does all the setup that can fail on the calling thread, so errors
 * reach the caller before the reader exists. stop() clears the shared flag, wakes the reader
 * through a pipe, joins it and only then frees the connection.
 */
#include "platform/x11/X11InputCapture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kelvora {

// What one capture run owns. The empty values let the destructor clean up a half-built connection,
// so start() can return early at any step. The reader uses it by reference and must have ended
// before it is destroyed.
struct X11InputCapture::Connection {
    Display* display = nullptr;
    int opcode = 0;
    int wakeRead = -1;
    int wakeWrite = -1;

    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        for (const int fd : {wakeRead, wakeWrite}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

X11InputCapture::X11InputCapture(std::string displayName, Dispatcher& dispatcher)
    : displayName_(std::move(displayName)), dispatcher_(dispatcher) {}

X11InputCapture::~X11InputCapture() {
    stop();
}

bool X11InputCapture::start(std::function<void(const CapturedInput&)> sink, std::string& error) {
    // Ends a run still in progress: assigning to reader_ while it is joinable would terminate the
    // program.
    stop();
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    if (connection->display == nullptr) {
        error = "cannot connect to the X display";
        return false;
    }
    int event = 0;
    int failure = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(connection->display, "XInputExtension", &connection->opcode, &event,
                         &failure) ||
        XIQueryVersion(connection->display, &major, &minor) != Success) {
        error = "the X server has no XInput 2.2, which recording needs";
        return false;
    }
    // One bit per event type, in an array long enough for the highest one.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{};
    // Master devices only: with XIAllDevices the same key press could arrive twice, from the
    // keyboard itself and from its master.
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(connection->display, DefaultRootWindow(connection->display), &mask, 1);
    // Waits until the server has handled the selection, so input made right after start() returns
    // is not missed.
    XSync(connection->display, False);

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "cannot make a pipe";
        return false;
    }
    connection->wakeRead = wake[0];
    connection->wakeWrite = wake[1];

    // A new flag for each run: events still queued from an earlier run hold the old one, which
    // stays false, so a restart does not revive them.
    live_ = std::make_shared<bool>(true);
    connection_ = std::move(connection);
    reader_ = std::thread(
        [this, live = live_, sink = std::move(sink)] { run(*connection_, live, sink); });
    return true;
}

void X11InputCapture::stop() {
    if (live_) {
        *live_ = false;
        live_.reset();
    }
    if (reader_.joinable()) {
        const char byte = 0;
        // The value of the byte does not matter, only that the pipe becomes readable. If the
        // reader has already returned, the byte goes unread and join() returns at once.
        [[maybe_unused]] const ssize_t written = ::write(connection_->wakeWrite, &byte, 1);
        reader_.join();
    }
    connection_.reset();
}

// The reader's loop: waits for the X connection or the wake pipe, and posts every raw key and
// button event. `live` is only read on the user-interface thread, where stop() clears it.
void X11InputCapture::run(Connection& connection, std::shared_ptr<bool> live,
                          std::function<void(const CapturedInput&)> sink) {
    Display* display = connection.display;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {connection.wakeRead, POLLIN, 0}};
    for (;;) {
        // Empty Xlib's own queue before polling: events it has already read from the socket no
        // longer make the descriptor readable, and poll would sleep on them.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != connection.opcode ||
                !XGetEventData(display, cookie)) {
                continue;
            }
            // The cookie's data is valid only until XFreeEventData, so the fields are copied into
            // `input` first.
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            CapturedInput input;
            input.code = static_cast<std::uint32_t>(raw->detail);
            input.timeMs = static_cast<std::int64_t>(raw->time);
            input.kind = cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease
                             ? CapturedInput::Kind::Key
                             : CapturedInput::Kind::Button;
            input.down = cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawButtonPress;
            XFreeEventData(display, cookie);
            // Captures by value, so the flag and the sink outlive this loop and the capture object
            // if the task runs late.
            dispatcher_.post([live, sink, input] {
                if (*live) {
                    sink(input);
                }
            });
        }
        // After EINTR the revents fields are still zero, so the loop simply goes round again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
    }
}

}  // namespace kelvora
