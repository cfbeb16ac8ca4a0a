/*
 * Grabs one key through a private XCB connection and calls a function on each press of it. start()
 * opens the connection, finds the root window, makes the grabs and only then creates the object,
 * whose constructor starts the thread for run(). That thread alternates between draining XCB's
 * queue and sleeping in poll() on the X socket and an eventfd, through which the destructor ends
 * it.
 */
#include "platform/x11/X11StopKey.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "platform/x11/X11Display.h"

namespace kelvora {

// Owns the connection, so that each early return in start() closes it. Even a failed xcb_connect()
// returns an object that has to be disconnected.
struct X11StopKey::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;

    ~Connection() {
        if (xcb != nullptr) {
            xcb_disconnect(xcb);
        }
    }
};

namespace {

/// True when the grab was made; false on an error (BadAccess: another client has it).
bool grab(xcb_connection_t* xcb, xcb_window_t root, unsigned keycode, std::uint16_t modifiers) {
    // The checked request and xcb_request_check() wait for the server's answer, so a refusal is
    // known here instead of reaching run() as an event.
    const xcb_void_cookie_t cookie =
        xcb_grab_key_checked(xcb, 1, root, modifiers, static_cast<xcb_keycode_t>(keycode),
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(xcb, cookie);
    if (error != nullptr) {
        std::free(error);
        return false;
    }
    return true;
}

}  // namespace

unsigned X11StopKey::keycodeFor(X11Display& display, const std::string& keysymName) {
    const KeySym keysym = XStringToKeysym(keysymName.c_str());
    if (keysym == NoSymbol) {
        return 0;
    }
    return XKeysymToKeycode(display.display(), keysym);
}

std::unique_ptr<X11StopKey> X11StopKey::start(const std::string& displayName, unsigned keycode,
                                              std::function<void()> onPress, std::string& error) {
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->xcb =
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection->xcb) != 0) {
        error = "cannot open the X display \"" + displayName + "\" for the stop key";
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    connection->root = screens.data->root;
    // keycodeFor() gives 0 for a missing key, and 0 in a grab request means any key: without this
    // test the whole keyboard would be grabbed.
    if (keycode < 8 || keycode > 255) {
        error = "the stop key has no key on this keyboard";
        return nullptr;
    }

    // The server refuses this request as a whole if another client holds even one combination of
    // the key.
    bool anyModifier = grab(connection->xcb, connection->root, keycode, XCB_MOD_MASK_ANY);
    bool some = anyModifier;
    if (!anyModifier) {
        constexpr std::uint16_t kModifiers[] = {XCB_MOD_MASK_SHIFT,   XCB_MOD_MASK_LOCK,
                                                XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_1,
                                                XCB_MOD_MASK_2,       XCB_MOD_MASK_4};
        constexpr unsigned kCount = sizeof kModifiers / sizeof kModifiers[0];
        // Each of the 64 numbers stands for one subset of the six modifiers: 5 is binary 101, so
        // Shift and Control; 0 is the bare key.
        for (unsigned combination = 0; combination < (1U << kCount); ++combination) {
            std::uint16_t mask = 0;
            for (unsigned bit = 0; bit < kCount; ++bit) {
                if ((combination & (1U << bit)) != 0) {
                    mask |= kModifiers[bit];
                }
            }
            // grab() stands left of || so that it runs for each mask; the other way round, the
            // first success would stop further grabs.
            some = grab(connection->xcb, connection->root, keycode, mask) || some;
        }
    }
    if (!some) {
        error = "another program holds the stop key";
        return nullptr;
    }
    std::unique_ptr<X11StopKey> stopKey(
        new X11StopKey(std::move(connection), keycode, std::move(onPress)));
    stopKey->anyModifier_ = anyModifier;
    return stopKey;
}

X11StopKey::X11StopKey(std::unique_ptr<Connection> connection, unsigned keycode,
                       std::function<void()> onPress)
    : connection_(std::move(connection)),
      keycode_(keycode),
      onPress_(std::move(onPress)),
      wakeFd_(::eventfd(0, EFD_CLOEXEC)) {
    thread_ = std::thread([this] { run(); });
}

X11StopKey::~X11StopKey() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    // The thread must end before its descriptor and connection go. onPress must not destroy this
    // object, as the thread would then join itself.
    thread_.join();
    ::close(wakeFd_);
    // Closing the connection ends its grabs.
}

void X11StopKey::run() {
    xcb_connection_t* xcb = connection_->xcb;
    std::array<pollfd, 2> watched{
        {{xcb_get_file_descriptor(xcb), POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
    for (;;) {
        // Drained before sleeping: XCB may have read events off the socket while it waited for the
        // grab replies, and poll() would not report those.
        while (xcb_generic_event_t* event = xcb_poll_for_event(xcb)) {
            const bool press = (event->response_type & 0x7F) == XCB_KEY_PRESS &&
                               reinterpret_cast<xcb_key_press_event_t*>(event)->detail == keycode_;
            std::free(event);
            if (press) {
                onPress_();
            }
        }
        if (xcb_connection_has_error(xcb) != 0) {
            return;  // the server is gone
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            continue;
        }
        if ((watched[1].revents & POLLIN) != 0) {
            return;
        }
    }
}

}  // namespace kelvora
