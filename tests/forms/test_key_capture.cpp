/*
 * Sends synthetic key presses to the key capture box and compares the text it shows with the text
 * it signals. One test walks a table of keys and modifiers, the other covers presses that must
 * leave the text as it was. The box is never shown, since the events are delivered to it directly.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include "editor/KeyCaptureBox.h"
#include "platform/fake/FakeKeyboardLayout.h"

namespace kelvora::testing {
namespace {

// What the box shows for a key pressed in it, on a US layout (the offscreen platform's key
// events carry no native key, so the toolkit's key decides).
TEST(KeyCaptureBox, NamesThePressedCombination) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* shown;
    };
    // Prefixes come in the fixed order Shift, Ctrl, Alt. A modifier pressed alone leaves an open
    // prefix, named once whether or not the event also carries its flag. Only the keypad flag
    // separates {KP_5} from 5.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a"},
        {Qt::Key_A, Qt::ControlModifier, "Ctrl + a"},
        {Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier,
         "Shift + Ctrl + Alt + a"},
        {Qt::Key_F1, Qt::ShiftModifier, "Shift + {F1}"},
        {Qt::Key_5, Qt::KeypadModifier, "{KP_5}"},
        {Qt::Key_5, Qt::NoModifier, "5"},
        {Qt::Key_Shift, Qt::NoModifier, "Shift + "},
        {Qt::Key_Control, Qt::ControlModifier, "Ctrl + "},
        {Qt::Key_Alt, Qt::ShiftModifier, "Shift + Alt + "},
        {Qt::Key_Space, Qt::NoModifier, "{SPACE}"},
        {Qt::Key_Escape, Qt::NoModifier, "{ESC}"},
        {Qt::Key_Return, Qt::NoModifier, "{ENTER}"},
        {Qt::Key_Up, Qt::AltModifier, "Alt + {ARROWUP}"},
        {Qt::Key_Semicolon, Qt::NoModifier, ";"},
    };
    FakeKeyboardLayout layout;
    for (const Case& c : cases) {
        // A new box for each row keeps one row's text from satisfying the next.
        KeyCaptureBox box(layout);
        QString signalled;
        QObject::connect(&box, &KeyCaptureBox::captured,
                         [&](const QString& combination) { signalled = combination; });
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QCoreApplication::sendEvent(&box, &press);
        EXPECT_EQ(box.text().toStdString(), c.shown) << c.key;
        // As signalled starts empty, a signal that never came fails here too.
        EXPECT_EQ(signalled, box.text());
    }
}

TEST(KeyCaptureBox, IsReadOnlyAndLetsTabMoveOn) {
    FakeKeyboardLayout layout;
    KeyCaptureBox box(layout);
    EXPECT_TRUE(box.isReadOnly());
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &tab);
    EXPECT_EQ(box.text(), "");
    // A key the box cannot name leaves what it showed.
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &a);
    QKeyEvent unknown(QEvent::KeyPress, Qt::Key_LaunchMail, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &unknown);
    EXPECT_EQ(box.text(), "a");
}

}  // namespace
}  // namespace kelvora::testing
