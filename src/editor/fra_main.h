#pragma once

#include <QColor>
#include <QHash>
#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "activation/ActivationMonitor.h"
#include "editor/EditorServices.h"
#include "editor/frm_changeactivation.h"
#include "widgets/mdlProc.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;

namespace kelvora {

class GroupCommandEdits;
class KeystrokePanel;
class OptionsPanel;
class ListHistory;
class LiveButton;
class cls_command;
class cls_speech;
class mdi_main;

/// The editor window of one open command list ("Active commands"), the main frame's child
/// while the list is open. It owns the list's model and the recogniser: it shows the groups
/// in a filter, the spoken commands of the chosen group and the keystrokes of the selected
/// command, listens (pausing and resuming recognition every 50 ms by the list's activation
/// mode), shows and flashes what was recognised, and saves the list.
///
/// Every list entry carries its model number as item data (Qt::UserRole): group number in
/// cmb_group (0 for "All groups"), command number in lst_commands, keystroke position in
/// lst_keystrokes. The model is addressed only through these numbers.
class fra_main : public QWidget, private ListeningIndicator {
    Q_OBJECT

public:
    /// The window's client size: 11805 x 8505 twips.
    static constexpr QSize kSize{787, 567};
    /// Height of the centre frame: 5730 twips.
    static constexpr int kCenterHeight = 382;
    /// The recognition box's colour, and the colour it flashes for kFlashMs after a recognition.
    static constexpr QRgb kLastRecoColour = qRgb(54, 97, 101);
    static constexpr QRgb kLastRecoFlashColour = qRgb(102, 145, 149);
    static constexpr int kFlashMs = 150;

    fra_main(mdi_main& shell, EditorServices services, QWidget* parent);
    ~fra_main() override;

    /// Path of the list; empty for a new list. Set by the frame before Form_Load; the saves set
    /// it when the list is saved under a new name.
    std::string vCommandFile;
    /// The list, created by Form_Load.
    std::unique_ptr<cls_command> oCommand;
    /// Set once the closing question has been answered Yes or No; it is not asked again.
    bool unloading = false;
    /// The list differs from what was loaded or last saved. It follows the undo history:
    /// every edit of groups, commands and keystrokes sets it, undoing back to the saved state
    /// and a successful save clear it.
    bool vChanged = false;
    /// The recogniser, created by Form_Load; released when the window unloads.
    std::unique_ptr<cls_speech> oSpeech;

    /// The start-up sequence: reads the list (or starts an empty one with the confidence
    /// threshold on), fills the group filter, starts the recogniser with one grammar entry per
    /// command and sets the initial listening state. With no speech engine the recogniser has
    /// told the user and asked the frame to end the program; the sequence stops there.
    void Form_Load();

    /// The listening state (vListening, vToggleArmed); null while recognition is not running.
    ActivationMonitor* activationMonitor() const { return monitor_.get(); }
    /// The undo history of the list: every edit, with its undo and redo.
    ListHistory& history() const { return *history_; }
    /// The group and command edits; null until Form_Load has started the recogniser.
    GroupCommandEdits* edits() const { return edits_.get(); }
    /// The keystroke editor.
    KeystrokePanel* keyPanel() const { return keyPanel_; }
    /// The options panel.
    OptionsPanel* optionsPanel() const { return optionsPanel_; }

    /// The key pick lists (special keys; mouse buttons with the wheel steps and the extra
    /// buttons 6 to 8 where asked), header entry first and selected.
    void FillSpecialKeys(QComboBox* destObj);
    void FillMouseJoy(QComboBox* destObj, bool addWheel, bool addX678);
    /// The key-combination string of a key press: virtual key and Shift/Ctrl/Alt mask.
    std::string getComboName(std::int16_t KeyCode, std::int16_t Shift);

    /// Shows `text` in `label` while `button` has the focus or the pointer moves over it, and
    /// clears it when the focus goes or the pointer leaves.
    void attachHelpCaption(LiveButton* button, QLabel* label, const QString& text);

    // Event handlers, as the window's controls raise them.
    void cmb_group_Click();
    void lst_commands_Click();
    void lst_commands_DblClick();
    void lst_commands_KeyUp(int KeyCode);
    void cmd_addcommand_Click();
    void cmd_modifycommand_Click();
    void cmd_erasecommand_Click();
    void cmd_addgroup_Click();
    void cmd_editgroup_Click();
    void cmd_erasegroup_Click();
    void cmd_save_Click();
    void cmd_saveas_Click();
    void chk_noactions_Click();
    void img_about_Click();
    void oSpeech_Recognized(const std::string& Command);
    void tmr_lastreco_Timer();
    void tmr_activkey_Timer();
    void Form_Activate();

    QLabel* lbl_title;
    QComboBox* cmb_group;
    QLabel* lbl_grp_help;
    QFrame* fra_center;
    QListWidget* lst_commands;
    QLabel* lbl_cmd_help;
    LiveButton* cmd_addcommand;
    LiveButton* cmd_modifycommand;
    LiveButton* cmd_erasecommand;
    LiveButton* cmd_addgroup;
    LiveButton* cmd_editgroup;
    LiveButton* cmd_erasegroup;
    QListWidget* lst_keystrokes;
    QLineEdit* txt_lastreco;
    QTimer* tmr_lastreco;
    QLabel* lbl_audio;
    QCheckBox* chk_noactions;
    LiveButton* cmd_save;
    LiveButton* cmd_saveas;
    LiveButton* cmd_close;
    LiveButton* img_about;
    QLabel* lbl_version;
    QLabel* img_listen_on;
    QLabel* img_listen_off;
    QTimer* tmr_activkey;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class SpeechLink;
    enum class SaveResult { Saved, Cancelled, Failed };

    void buildControls();
    void buildEditButtons();
    void nameControls();
    void fillGroupFilter();
    /// Slides the keystroke panel out.
    void hideKeyPanel();
    /// The command number of the selected command entry; 0 when none is selected.
    std::int32_t selectedCommand() const;
    /// Whether the options panel is on show.
    bool optionsVisible() const;
    /// The activation input dialog on `shown`: the input chosen, or nothing when cancelled.
    std::optional<std::string> chooseActivationInput(const std::string& shown);
    void setLastRecoColour(const QColor& colour);
    void showAudioInput();

    /// Writes the list to `filePath`; "SAVED" on success, "CANNOT SAVE" with the reason on
    /// failure. The caller clears vChanged on success.
    bool saveCommandList(const std::string& filePath);
    /// Save: to vCommandFile, or as Save As when the list has no file yet or the file was not
    /// read whole into it (Save never replaces a file with a list it could not read).
    SaveResult save();
    SaveResult saveAs();

    /// The closing question; false keeps the window open.
    bool Form_QueryUnload();
    void Form_Unload();

    void showListening(bool listening) override;

    mdi_main& shell_;
    EditorServices services_;
    mdlProc tracker_;
    std::unique_ptr<SpeechLink> speechLink_;
    std::unique_ptr<ActivationMonitor> monitor_;
    ListHistory* history_;
    std::unique_ptr<GroupCommandEdits> edits_;
    KeystrokePanel* keyPanel_ = nullptr;
    OptionsPanel* optionsPanel_ = nullptr;
    frm_changeactivation::Fields activationFields_;
    QHash<QObject*, QPair<QLabel*, QString>> helpCaptions_;
    bool unloaded_ = false;
    /// vCommandFile holds what this list was read from or saved as.
    bool fileMatchesList_ = true;
};

}  // namespace kelvora
