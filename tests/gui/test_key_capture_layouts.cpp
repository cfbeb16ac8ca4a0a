#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <cstdlib>
#include <memory>
#include <string>

#include "editor/KeyCaptureBox.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11KeyboardLayout.h"

// Last: Xlib's macros (Bool, Status, None) clash with Qt's headers.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace kelvora::testing {
namespace {

// Keycodes of the physical keys on the X server's usual PC keyboard, by where they sit.
constexpr unsigned kLeftCtrl = 37;
constexpr unsigned kLeftShift = 50;
constexpr unsigned kKeyAE01 = 10;  // "1" on a US keyboard
constexpr unsigned kKeyAD01 = 24;  // "q" on a US keyboard, "a" on a French one
constexpr unsigned kKeyAD06 = 29;  // "y" on a US keyboard, "z" on a German one
constexpr unsigned kKeyAC01 = 38;  // "a" on a US keyboard, "q" on a French one
constexpr unsigned kKeyAC10 = 47;  // ";" on a US keyboard, "ö" on a German one

bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

/// A key box in a window of its own that has the keyboard focus, and real key presses sent to
/// the X server by physical key, under the layout each case loads.
class KeyCaptureLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        display_ = X11Display::open("", error);
        ASSERT_TRUE(display_) << error;
        keyboard_ = XOpenDisplay(nullptr);
        ASSERT_NE(keyboard_, nullptr);
        layout_ = std::make_unique<X11KeyboardLayout>(*display_);
    }

    void TearDown() override {
        setLayout("us");
        if (keyboard_ != nullptr) {
            XCloseDisplay(keyboard_);
        }
    }

    bool setLayout(const std::string& layout) {
        const std::string command =
            "setxkbmap -display '" + display_->name() + "' " + layout + " 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }

    void key(unsigned keycode, bool down) {
        XTestFakeKeyEvent(keyboard_, keycode, down ? True : False, CurrentTime);
        XFlush(keyboard_);
    }

    /// What the box shows after the keys are pressed in order and released in reverse.
    std::string press(std::initializer_list<unsigned> keycodes) {
        KeyCaptureBox box(*layout_);
        box.resize(200, 30);
        box.show();
        box.activateWindow();
        box.setFocus();
        if (!waitUntil([&] { return box.hasFocus() && box.isActiveWindow(); })) {
            return "(the box never had the focus)";
        }
        bool captured = false;
        QObject::connect(&box, &KeyCaptureBox::captured, [&] { captured = true; });
        for (const unsigned keycode : keycodes) {
            key(keycode, true);
        }
        for (auto it = std::rbegin(keycodes); it != std::rend(keycodes); ++it) {
            key(*it, false);
        }
        waitUntil([&] { return captured && box.text().endsWith(QLatin1Char(' ')) == false; });
        QThread::msleep(50);
        QCoreApplication::processEvents();
        return box.text().toStdString();
    }

    std::unique_ptr<X11Display> display_;
    std::unique_ptr<X11KeyboardLayout> layout_;
    Display* keyboard_ = nullptr;
};

TEST_F(KeyCaptureLayoutTest, EachLayoutNamesItsOwnKeys) {
    struct Case {
        const char* layout;
        std::initializer_list<unsigned> keys;
        const char* shown;
    };
    const Case cases[] = {
        {"us", {kKeyAC01}, "a"},
        {"us", {kLeftCtrl, kKeyAD01}, "Ctrl + q"},
        {"us", {kLeftShift, kKeyAE01}, "Shift + 1"},
        {"fr", {kKeyAD01}, "a"},
        {"fr", {kKeyAC01}, "q"},
        {"fr", {kLeftCtrl, kKeyAD01}, "Ctrl + a"},
        {"fr", {kKeyAE01}, "&"},
        {"de", {kKeyAD06}, "z"},
        {"de", {kKeyAC10}, "\xC3\xB6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.shown);
        if (!setLayout(c.layout)) {
            GTEST_SKIP() << "setxkbmap cannot load the " << c.layout << " layout here";
        }
        EXPECT_EQ(press(c.keys), c.shown);
    }
}

}  // namespace
}  // namespace kelvora::testing
