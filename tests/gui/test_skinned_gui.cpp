// The skinned pop-ups on a real X server (Xvfb, no window manager, no compositor): the colour
// key is cut out of the window on screen, the opacity reaches the window as the property a
// compositor reads, and dragging with the left button moves the window while the right button
// does not. The pointer is driven through XTEST, so Qt sees the server's own events.

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QtWidgets/qtestsupport_widgets.h>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "widgets/Artwork.h"
#include "widgets/frm_about.h"
#include "widgets/frm_helpwindow.h"

namespace kelvora {
namespace {

/// A connection of the test's own to the X server, for XTEST and property reads.
class XConnection {
public:
    XConnection() : display(XOpenDisplay(nullptr)) {}
    ~XConnection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    void movePointer(QPoint to) {
        XTestFakeMotionEvent(display, -1, to.x(), to.y(), CurrentTime);
        XSync(display, False);
    }
    void button(unsigned number, bool down) {
        XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
        XSync(display, False);
    }
    /// The window's _NET_WM_WINDOW_OPACITY, or nothing when it has none.
    std::optional<std::uint32_t> opacityOf(WId window) {
        const Atom property = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::optional<std::uint32_t> value;
        if (XGetWindowProperty(display, static_cast<Window>(window), property, 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success &&
            data != nullptr && count == 1 && format == 32) {
            value = static_cast<std::uint32_t>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data != nullptr) {
            XFree(data);
        }
        return value;
    }

    Display* display;
};

std::unique_ptr<SkinnedWindow> makeAbout() {
    return std::make_unique<frm_about>(nullptr, QUrl(kDefaultWebSite), [](const QUrl&) {});
}
std::unique_ptr<SkinnedWindow> makeHelp() {
    return std::make_unique<frm_helpwindow>(nullptr);
}

struct WindowCase {
    const char* name;
    std::function<std::unique_ptr<SkinnedWindow>()> make;
    int opacity;
};
const WindowCase kWindows[] = {{"about box", makeAbout, 220}, {"help window", makeHelp, 250}};

/// Shows the window, waits until it is on screen and active (the help window centres itself
/// when it becomes active), then puts it at `at`; no window manager moves it from there.
void showAt(SkinnedWindow& window, QPoint at) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.move(at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.pos() == at; }, 3000));
    QTest::qWait(50);
}

class SkinnedOnScreen : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(x.display, nullptr) << "no X display"; }
    XConnection x;
};

TEST_F(SkinnedOnScreen, KeyColourIsSeeThroughAndTheRestIsThePicture) {
    // A backdrop of a plain colour under the pop-up shows wherever the pop-up is cut.
    const QColor backdropColour(20, 200, 60);
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.name);
        QWidget backdrop(nullptr, Qt::FramelessWindowHint);
        QPalette colours = backdrop.palette();
        colours.setColor(QPalette::Window, backdropColour);
        backdrop.setPalette(colours);
        backdrop.setAutoFillBackground(true);
        backdrop.setGeometry(80, 80, 560, 460);
        backdrop.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

        auto window = c.make();
        const QPoint at(100, 100);
        showAt(*window, at);
        const QImage screen = QGuiApplication::primaryScreen()
                                  ->grabWindow(0, at.x(), at.y(), window->width(), window->height())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(screen.size(), window->size());

        const QImage& picture = window->picBackground();
        int cut = 0;
        int wrongCut = 0;
        int wrongPicture = 0;
        int pink = 0;
        for (int y = 0; y < window->height(); ++y) {
            for (int x = 0; x < window->width(); ++x) {
                const QRgb seen = screen.pixel(x, y);
                pink += seen == artwork::kColourKey ? 1 : 0;
                const bool key = x >= picture.width() || picture.pixel(x, y) == artwork::kColourKey;
                if (key) {
                    ++cut;
                    wrongCut += seen == backdropColour.rgb() ? 0 : 1;
                } else if (window->childAt(x, y) == nullptr) {
                    // Without a compositor the opacity does not show: the picture is exact.
                    wrongPicture += seen == picture.pixel(x, y) ? 0 : 1;
                }
            }
        }
        EXPECT_GT(cut, 0);
        EXPECT_EQ(wrongCut, 0) << "key-coloured pixels must show what lies beneath";
        EXPECT_EQ(wrongPicture, 0);
        EXPECT_EQ(pink, 0) << "no pixel of the key colour reaches the screen";
    }
}

TEST_F(SkinnedOnScreen, OpacityIsHandedToTheCompositor) {
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.name);
        auto window = c.make();
        showAt(*window, QPoint(60, 60));
        const auto expected =
            static_cast<std::uint32_t>(qRound64(c.opacity / 255.0 * double(0xffffffffu)));
        EXPECT_EQ(x.opacityOf(window->winId()), expected);
    }
}

TEST_F(SkinnedOnScreen, LeftDragMovesTheWindowAndRightDragDoesNot) {
    frm_about about(nullptr, QUrl(kDefaultWebSite), [](const QUrl&) {});
    frm_helpwindow help(nullptr);
    struct Case {
        const char* name;
        SkinnedWindow* window;
        std::function<QPoint()> grabAt;  // in window coordinates
        unsigned button;
        bool moves;
    };
    const auto background = [](SkinnedWindow* window) {
        return [window] {
            for (int y = window->height() / 3; y < window->height(); ++y) {
                for (int x = 0; x < window->width(); ++x) {
                    if (window->mask().contains(QPoint(x, y)) && window->childAt(x, y) == nullptr) {
                        return QPoint(x, y);
                    }
                }
            }
            return QPoint(-1, -1);
        };
    };
    const auto on = [](QWidget* child) {
        return [child] { return child->geometry().topLeft() + QPoint(4, 4); };
    };
    const Case cases[] = {
        {"about background, left", &about, background(&about), 1, true},
        {"about background, right", &about, background(&about), 3, false},
        {"about credits, left", &about, on(about.Image2), 1, true},
        {"help text, left", &help, on(help.lbl_text), 1, true},
        {"help background, right", &help, background(&help), 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint start(150, 120);
        showAt(*c.window, start);
        const QPoint grab = c.grabAt();
        ASSERT_GE(grab.x(), 0);

        x.movePointer(start + grab);
        QTest::qWait(30);
        x.button(c.button, true);
        QTest::qWait(30);
        const QPoint by(90, 55);
        for (int step = 1; step <= 6; ++step) {
            x.movePointer(start + grab + by * step / 6);
            QTest::qWait(15);
        }
        x.button(c.button, false);

        if (c.moves) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return c.window->pos() == start + by; }, 3000))
                << "at " << c.window->pos().x() << "," << c.window->pos().y();
        } else {
            QTest::qWait(200);
            EXPECT_EQ(c.window->pos(), start);
        }
        c.window->hide();
    }
}

}  // namespace
}  // namespace kelvora
