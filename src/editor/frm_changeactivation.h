#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "widgets/SkinnedWindow.h"
#include "widgets/mdlProc.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QRadioButton;

namespace kelvora {

class Dialogs;
class JoystickDriver;
class KeyCaptureBox;
class KeyboardLayout;
class LiveButton;

/// The activation input dialog: picks the input that switches listening for a command list -
/// a key combination pressed in its key box or taken from the special keys, a mouse button, or
/// a joystick button combination or hat direction found by live detection. It is a skinned
/// pop-up (opacity 240) dragged by its background, placed on the main frame's centre, 800
/// twips to the left. It writes nothing into the list: its caller takes the chosen input.
///
/// Usage (the options panel's Change button):
///
///     changeActivationFields_.selectedAction = <the input shown now, may be empty>;
///     {
///         frm_changeactivation dialog(changeActivationFields_, services.dialogs,
///                                     services.layout, services.joystickDriver, mainFrame);
///         dialog.exec();
///     }
///     if (!changeActivationFields_.Cancelled) {
///         <show changeActivationFields_.selectedAction>;
///     }
///
/// The dialog never destroys itself; OK and Cancel (also Escape, the window's close) only hide
/// it, which ends exec(). Each showing starts afresh from the fields.
class frm_changeactivation : public SkinnedWindow {
    Q_OBJECT
public:
    static constexpr int kOpacity = 240;
    /// Left of the main frame's centre, in twips.
    static constexpr int kOffsetTwips = -800;

    /// The dialog's public fields, kept by the caller across uses.
    struct Fields {
        /// Left with Cancel, Escape or the window's close button.
        bool Cancelled = false;
        /// In: the input to preselect (may be empty). Out, when not cancelled: the chosen input,
        /// a key-combination string, a mouse button name or a joystick string.
        std::string selectedAction;
    };

    /// Input kinds, the index of the option button of each.
    enum InputKind : int { kKeyboard = 0, kJoystick = 1, kMouse = 2 };

    /// Runs the load: skin, detection frames, pick lists. Everything is borrowed and must
    /// outlive the dialog.
    frm_changeactivation(Fields& fields, Dialogs& dialogs, KeyboardLayout& layout,
                         JoystickDriver& joystickDriver, QWidget* mainFrame);
    ~frm_changeactivation() override;

    /// Whether a joystick detection runs now.
    bool detecting() const { return detecting_; }
    /// The input kind whose panel shows: -1 none, else an InputKind.
    int shownInput() const { return vShownInput; }

    void reject() override;

    void opt_activation_Click(int index);
    void cmb_special_Click();
    void cmd_joyselect_Click();
    void cmd_joy_ok_Click();
    void cmd_joy_cancel_Click();
    void cmd_ok_Click();
    void cmd_cancel_Click();

    std::array<QRadioButton*, 3> opt_activation{};
    QWidget* fra_key = nullptr;
    KeyCaptureBox* txt_keyactivation = nullptr;
    QComboBox* cmb_special = nullptr;
    QComboBox* cmb_mouse = nullptr;
    QWidget* fra_joy = nullptr;
    LiveButton* cmd_joyselect = nullptr;
    QLabel* lbl_joy = nullptr;
    QWidget* fra_detect = nullptr;
    QLabel* lbl_joydetect = nullptr;
    /// What the detection can see: no joystick, one unplugged or plugged in meanwhile.
    QLabel* lbl_joystate = nullptr;
    QWidget* fra_detect2 = nullptr;
    LiveButton* cmd_joy_ok = nullptr;
    LiveButton* cmd_joy_cancel = nullptr;
    LiveButton* cmd_ok = nullptr;
    LiveButton* cmd_cancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void Form_Activate();
    void resetDialog();
    void hideInputPanels();
    void preselectInput();
    void txt_keyactivation_KeyDown(const QString& combination);
    void endDetection();

    Fields& fields_;
    Dialogs& dialogs_;
    KeyboardLayout& layout_;
    JoystickDriver& joystickDriver_;
    mdlProc tracker_;
    QButtonGroup* optionGroup_ = nullptr;

    bool vStopDetection = true;
    std::int16_t vShownInput = -1;
    bool detecting_ = false;
    /// The key box's last nameable combination, put back when a key without a name is pressed.
    QString lastKeyCombination_;
};

}  // namespace kelvora
