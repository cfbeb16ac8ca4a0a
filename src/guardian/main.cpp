// kelvora-guardian: lets go of the keys and mouse buttons a Kelvora process held when that
// process ends without saying goodbye (killed with SIGKILL, crashed).
//
// Started by the program with its socket as descriptor 3 and the X display's name as the only
// argument. It opens the display, answers 'R', then reads two-byte messages: 'K'/'k' an X
// keycode pressed/released, 'B'/'b' a button pressed/released, 'Q' goodbye (a clean end: exit
// and release nothing). End of file without the goodbye: it releases through XTEST, on the
// same display, every key and button still down by what it was told, and exits.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSocket = 3;

void erase(std::vector<unsigned>& held, unsigned code) {
    std::erase(held, code);
}

void add(std::vector<unsigned>& held, unsigned code) {
    erase(held, code);
    held.push_back(code);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "kelvora-guardian: started by Kelvora only\n");
        return 2;
    }
    // A terminal's hang-up and interrupt are the program's business; this process ends when
    // the program does.
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    Display* display = XOpenDisplay(argv[1][0] != '\0' ? argv[1] : nullptr);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (display == nullptr || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "kelvora-guardian: cannot use the X display \"%s\"\n", argv[1]);
        return 1;
    }
    const char ready = 'R';
    if (write(kSocket, &ready, 1) != 1) {
        return 1;
    }

    std::vector<unsigned> keys;
    std::vector<unsigned> buttons;
    unsigned char buffer[512];
    std::size_t pending = 0;
    for (;;) {
        const ssize_t got = read(kSocket, buffer + pending, sizeof buffer - pending);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // the program is gone without a goodbye
        }
        pending += static_cast<std::size_t>(got);
        std::size_t at = 0;
        for (; at + 2 <= pending; at += 2) {
            const unsigned code = buffer[at + 1];
            switch (buffer[at]) {
                case 'K':
                    add(keys, code);
                    break;
                case 'k':
                    erase(keys, code);
                    break;
                case 'B':
                    add(buttons, code);
                    break;
                case 'b':
                    erase(buttons, code);
                    break;
                case 'Q':
                    XCloseDisplay(display);
                    return 0;
                default:
                    break;
            }
        }
        pending -= at;
        if (pending > 0) {
            buffer[0] = buffer[at];
        }
    }
    // Last pressed first, buttons before keys, as the program itself releases.
    for (auto button = buttons.rbegin(); button != buttons.rend(); ++button) {
        XTestFakeButtonEvent(display, *button, False, CurrentTime);
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        XTestFakeKeyEvent(display, *key, False, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
