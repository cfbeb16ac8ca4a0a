#pragma once

#include <QObject>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;
class QWidget;

namespace kelvora {

class Dialogs;
class InputCapture;
class KeyCaptureBox;
class KeystrokeRecording;
class KeyboardLayout;
class ListEditTarget;
class ListHistory;
class LiveButton;
class mdlProc;

/// What the keystroke panel needs of the editor window it sits in.
struct KeystrokePanelLinks {
    /// What the user performs on the desktop, for Record; null when recording is not offered.
    InputCapture* capture = nullptr;
    /// The command number of the selected command list entry; 0 when none is selected.
    std::function<std::int32_t()> selectedCommand;
    /// The command list's Click handler: refills the keystroke list for the selected command.
    std::function<void()> showKeystrokes;
    /// Whether the options panel is on show (the keystroke panel then stays away).
    std::function<bool()> optionsVisible;
};

/// The keystroke editor of the editor window: two halves that slide into view when a command
/// is selected and out when the selection goes or the options panel opens. The upper half
/// (`fra_addkey`, sliding down from above) holds the selected command's keystrokes with
/// delete, move up and move down; the right half (`fra_addkeys`, sliding in from the right)
/// holds the entry: a key combination pressed into `txt_keycombo`, or a special key, or a
/// mouse button, with an optional hold time, wait after and repeat count.
///
/// Every change goes through the list's undo history: adding and deleting a keystroke make
/// the list differ from its file; moving one does not (it is undone like the others).
///
/// Positions of the slide are kept in twips (15 per pixel) as the window was designed: the
/// list half's background rests at top 75 and hides 2550 higher; the entry half's rests at
/// left 3180 and hides 3400 further right; both move 200 twips per 25 ms tick.
class KeystrokePanel : public QObject {
    Q_OBJECT
public:
    static constexpr int kTwipsPerPixel = 15;
    static constexpr int kStepTwips = 200;
    static constexpr int kTickMs = 25;
    static constexpr int kKeysShownTop = 75;
    static constexpr int kKeysHiddenTop = -2550;
    static constexpr int kAddKeysShownLeft = 3180;
    static constexpr int kAddKeysHiddenLeft = 6615;
    static constexpr int kKeysOffset = 2550;     ///< up from the shown place at start-up
    static constexpr int kAddKeysOffset = 3400;  ///< right of the shown place at start-up
    /// Hold and wait take up to this many ms: a keystroke stores them as 16-bit numbers.
    static constexpr int kMaxMs = 32767;
    static constexpr int kMaxRepeat = 50;

    /// Builds both halves inside `parent` (the editor's centre frame): the list half with its
    /// top-left at `keysAt` when shown, the entry half at `addKeysAt`. Both start out of view.
    KeystrokePanel(QWidget* parent, QPoint keysAt, QPoint addKeysAt, KeyboardLayout& layout,
                   Dialogs& dialogs, mdlProc& tracker, KeystrokePanelLinks links);
    ~KeystrokePanel() override;

    /// The list the panel edits and where its edits go; until then the panel changes nothing.
    void attach(ListEditTarget& target, ListHistory& history);

    /// Puts both halves at their hidden starting places, out of view.
    void moveOutOfView();
    /// Slides the panel in, unless the options panel is on show.
    void showKeyPanel();
    /// Slides the panel out and clears the entry.
    void hideKeyPanel();

    // Event handlers.
    void txt_keycombo_KeyDown();
    void cmb_specialkeys_Click();
    void cmb_mousejoy_Click();
    void chk_value_Click(QCheckBox* box, QLineEdit* field);
    void txt_value_Change(QLineEdit* field, int limit);
    void cmd_addkeycombo_Click();
    void cmd_erasekey_Click();
    void cmd_keyup_Click();
    void cmd_keydown_Click();
    void tmr_showkeys_Timer();
    /// Record: from now on what the user presses anywhere is recorded, until Escape or Stop,
    /// and then appended to the selected command's keystrokes as one edit.
    void cmd_record_Click();
    void cmd_stop_Click();
    bool recording() const { return recording_ != nullptr; }

    /// The slide's positions, in twips: the top of the list half's background and the left of
    /// the entry half's.
    int keysTopTwips() const { return keysTop_; }
    int addKeysLeftTwips() const { return addKeysLeft_; }

    QFrame* fra_addkey;
    QLabel* img_keys;
    QFrame* fra_addkeys;
    QLabel* img_addkeys;
    QListWidget* lst_keystrokes;
    KeyCaptureBox* txt_keycombo;
    QComboBox* cmb_specialkeys;
    QComboBox* cmb_mousejoy;
    QCheckBox* chk_combohold;
    QLineEdit* txt_combohold;
    QCheckBox* chk_combowait;
    QLineEdit* txt_combowait;
    QCheckBox* chk_comborepeat;
    QLineEdit* txt_comborepeat;
    LiveButton* cmd_addkeycombo;
    LiveButton* cmd_erasekey;
    LiveButton* cmd_keyup;
    LiveButton* cmd_keydown;
    LiveButton* cmd_record;
    LiveButton* cmd_stop;
    QLabel* lbl_key_help;
    QLabel* lbl_addkeys_help;
    QTimer* tmr_showkeys;
    /// 0 slides in, 1 slides out.
    std::int32_t vKeyPanelSlide = 1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildListHalf(QWidget* parent, mdlProc& tracker);
    void buildEntryHalf(QWidget* parent, KeyboardLayout& layout, mdlProc& tracker);
    void clearKeyEntry();
    void showHalves(bool keys, bool addKeys);
    void moveKeystroke(int direction);
    void placeKeys(int topTwips);
    void placeAddKeys(int leftTwips);
    /// Ends a recording; its keystrokes are added when `keep`.
    void endRecording(bool keep);

    KeystrokePanelLinks links_;
    KeyboardLayout& layout_;
    Dialogs& dialogs_;
    std::unique_ptr<KeystrokeRecording> recording_;
    std::int32_t recordingCommand_ = 0;
    ListEditTarget* target_ = nullptr;
    ListHistory* history_ = nullptr;
    QPoint keysAt_;
    QPoint addKeysAt_;
    int keysTop_ = kKeysShownTop - kKeysOffset;
    int addKeysLeft_ = kAddKeysShownLeft + kAddKeysOffset;
    bool validating_ = false;
};

/// The value a hold, wait or repeat box takes when its text changes: a text that does not
/// read as a number (in the user's locale or the C locale) becomes empty; a number over
/// `limit` becomes the limit; the result is written without sign as a plain number (007
/// gives 7, -20 gives 20, 2.5 stays 2.5).
QString validatedValue(const QString& text, int limit);

}  // namespace kelvora
