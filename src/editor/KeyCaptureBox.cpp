#include "editor/KeyCaptureBox.h"

#include <QKeyEvent>

#include "input/KeyNames.h"
#include "platform/KeyboardLayout.h"

namespace kelvora {

namespace {

// Virtual keys of the keys a toolkit names without a native code (Qt's offscreen platform,
// Wayland): their US-keyboard keys, as Windows numbers them.
std::uint8_t virtualKeyOfQtKey(int key, bool keypad) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return static_cast<std::uint8_t>(0x41 + (key - Qt::Key_A));
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return static_cast<std::uint8_t>((keypad ? 0x60 : 0x30) + (key - Qt::Key_0));
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return static_cast<std::uint8_t>(0x70 + (key - Qt::Key_F1));
    }
    switch (key) {
        case Qt::Key_Backspace:
            return 0x08;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return 0x09;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 0x0D;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_Pause:
            return 0x13;
        case Qt::Key_CapsLock:
            return VK_CAPITAL;
        case Qt::Key_Escape:
            return 0x1B;
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Print:
            return 0x2C;
        case Qt::Key_Insert:
            return 0x2D;
        case Qt::Key_Delete:
            return 0x2E;
        case Qt::Key_Menu:
            return 0x5D;
        case Qt::Key_Asterisk:
            return keypad ? 0x6A : 0x38;
        case Qt::Key_Plus:
            return keypad ? 0x6B : 0xBB;
        case Qt::Key_Minus:
            return keypad ? 0x6D : 0xBD;
        case Qt::Key_Period:
            return keypad ? 0x6E : 0xBE;
        case Qt::Key_Slash:
            return keypad ? 0x6F : 0xBF;
        case Qt::Key_NumLock:
            return VK_NUMLOCK;
        case Qt::Key_ScrollLock:
            return 0x91;
        case Qt::Key_Semicolon:
            return 0xBA;
        case Qt::Key_Equal:
            return 0xBB;
        case Qt::Key_Comma:
            return 0xBC;
        case Qt::Key_QuoteLeft:
            return 0xC0;
        case Qt::Key_BracketLeft:
            return 0xDB;
        case Qt::Key_Backslash:
            return 0xDC;
        case Qt::Key_BracketRight:
            return 0xDD;
        case Qt::Key_Apostrophe:
            return 0xDE;
        default:
            return 0;
    }
}

}  // namespace

std::optional<CapturedKey> capturedKeyOf(const QKeyEvent& event, KeyboardLayout& layout) {
    std::uint8_t virtualKey = layout.VirtualKeyOfNativeKey(event.nativeScanCode());
    if (virtualKey == 0) {
        virtualKey = virtualKeyOfQtKey(event.key(), event.modifiers() & Qt::KeypadModifier);
    }
    if (virtualKey == 0) {
        return std::nullopt;
    }
    int mask = 0;
    if (event.modifiers() & Qt::ShiftModifier || virtualKey == VK_SHIFT) {
        mask |= 1;
    }
    if (event.modifiers() & Qt::ControlModifier || virtualKey == VK_CONTROL) {
        mask |= 2;
    }
    if (event.modifiers() & Qt::AltModifier || virtualKey == VK_MENU) {
        mask |= 4;
    }
    return CapturedKey{virtualKey, static_cast<std::int16_t>(mask)};
}

KeyCaptureBox::KeyCaptureBox(KeyboardLayout& layout, QWidget* parent)
    : QLineEdit(parent), layout_(layout) {
    setReadOnly(true);
    // Read-only boxes take no input method; every key arrives as a key event.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void KeyCaptureBox::keyPressEvent(QKeyEvent* event) {
    // Tab and Shift+Tab move on: a keyboard user must be able to leave the box (the tab key
    // is offered as "{TAB}" in the special-keys list).
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        event->ignore();
        QLineEdit::keyPressEvent(event);
        return;
    }
    const std::optional<CapturedKey> key = capturedKeyOf(*event, layout_);
    event->accept();
    if (!key) {
        return;
    }
    const QString combination =
        QString::fromStdString(getComboName(layout_, key->keyCode, key->shiftMask));
    setText(combination);
    emit captured(combination);
}

}  // namespace kelvora
