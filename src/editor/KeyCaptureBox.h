#pragma once

#include <QLineEdit>
#include <cstdint>
#include <optional>

class QKeyEvent;

namespace kelvora {

class KeyboardLayout;

/// A key press as the key boxes name it: the Windows virtual key and the modifiers held with
/// it (1 Shift, 2 Ctrl, 4 Alt). A modifier key pressed alone counts itself as held.
struct CapturedKey {
    std::int16_t keyCode = 0;
    std::int16_t shiftMask = 0;
};

/// The virtual key and modifiers of a key event. The layout names the key by its native code
/// where it can (on X: the keycode, so every layout names its own keys); otherwise the
/// toolkit's key decides, with US positions for punctuation. Nothing for keys without a
/// virtual key.
std::optional<CapturedKey> capturedKeyOf(const QKeyEvent& event, KeyboardLayout& layout);

/// A read-only text box that shows the key combination pressed in it: the modifier prefix
/// and the key's name ("Ctrl + a", "Shift + {F1}", "Shift + " for Shift alone), as a keystroke
/// or an activation input is written. The user cannot type into it; Tab and Shift+Tab still
/// move the focus on, so it never traps a keyboard user.
class KeyCaptureBox : public QLineEdit {
    Q_OBJECT
public:
    KeyCaptureBox(KeyboardLayout& layout, QWidget* parent = nullptr);

signals:
    /// A combination was pressed; the box shows it.
    void captured(const QString& combination);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    KeyboardLayout& layout_;
};

}  // namespace kelvora
