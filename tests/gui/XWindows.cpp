/*
 * Finds the windows of a given process on the X server and asks a window to close, as an outside
 * client would. Each call opens its own connection and closes it again, so nothing is shared
 * between calls but the window id, which viewableWindowsOf() delivers and requestClose() takes.
 * The search looks at the direct children of the root window and matches them by the process id
 * set on them.
 */
#include "XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace kelvora::testing {

namespace {

// Lets unique_ptr close the connection on every return path. It is not called for a null pointer,
// so a failed XOpenDisplay needs no special care.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// One property of `window` as bytes (format 8) or as its first 32-bit item; empty if absent.
std::string textProperty(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length counts 32-bit units, so at most 4096 bytes of the property are read.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType,
                           &actualFormat, &count, &remaining, &data) == Success &&
        data != nullptr) {
        // Only with format 8 does count mean bytes. An absent property reports format 0 and leaves
        // the text empty.
        if (actualFormat == 8) {
            text.assign(reinterpret_cast<const char*>(data), count);
        }
        XFree(data);
    }
    return text;
}

long cardinalProperty(Display* display, Window window, Atom property) {
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Stays -1 when the property is absent or has another form, a value no real process id has.
    long value = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &actualType,
                           &actualFormat, &count, &remaining, &data) == Success &&
        data != nullptr) {
        if (actualFormat == 32 && count == 1) {
            value = *reinterpret_cast<const long*>(data);  // format 32 arrives as long
        }
        XFree(data);
    }
    return value;
}

}  // namespace

// An empty result can also mean that the display could not be opened or queried.
std::vector<XTopLevel> viewableWindowsOf(std::int64_t pid) {
    std::vector<XTopLevel> found;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        return found;
    }
    Display* d = display.get();
    // False lets the server create an atom that does not exist yet, so a name no client has used
    // simply matches no property.
    const Atom wmPid = XInternAtom(d, "_NET_WM_PID", False);
    const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);

    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &childCount) == 0) {
        return found;
    }
    for (unsigned int i = 0; i < childCount; ++i) {
        const Window window = children[i];
        XWindowAttributes attributes;
        if (XGetWindowAttributes(d, window, &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        if (cardinalProperty(d, window, wmPid) != pid) {
            continue;
        }
        XTopLevel top;
        top.id = window;
        top.title = textProperty(d, window, netWmName, utf8);
        // Programs that set no UTF-8 title may still have the older Latin-1 one.
        if (top.title.empty()) {
            top.title = textProperty(d, window, XA_WM_NAME, XA_STRING);
        }
        top.width = attributes.width;
        top.height = attributes.height;
        found.push_back(top);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

void requestClose(std::uint64_t window) {
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        return;
    }
    Display* d = display.get();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // This only asks: the program that owns the window decides whether it closes.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    XSendEvent(d, static_cast<Window>(window), False, NoEventMask, &event);
    XFlush(d);
}

}  // namespace kelvora::testing
