#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimer;
class QWidget;

namespace kelvora {

class Dialogs;
class KeystrokePanel;
class ListEditTarget;
class ListHistory;
class LiveButton;
class mdlProc;

/// What the options panel needs of the editor window it sits in.
struct OptionsPanelLinks {
    /// Opens the activation input dialog on the input shown; the chosen input, or nothing when
    /// the dialog was cancelled.
    std::function<std::optional<std::string>(const std::string& shown)> chooseActivationInput;
    /// Shows a text in the help window.
    std::function<void(const std::string& title, const std::string& text)> helpWindow;
};

/// The options panel of the editor window: the list-wide settings - when to listen (always,
/// push to activate, push to deactivate, push to toggle), on which input, and whether
/// recognitions of low confidence are dropped. A tab at the bottom of the centre frame raises
/// it (after the keystroke panel has left); OK writes the settings into the list through the
/// undo history, and the recogniser follows at once; Cancel lowers it and writes nothing.
///
/// Like the keystroke panel its slide is kept in twips as the window was designed: the tab
/// rests at top 5385 and rises in steps of 200 twips every 25 ms to 1600 or above.
class OptionsPanel : public QObject {
    Q_OBJECT
public:
    static constexpr int kTwipsPerPixel = 15;
    static constexpr int kStepTwips = 200;
    static constexpr int kTickMs = 25;
    static constexpr int kClosedTop = 5385;
    static constexpr int kOpenTop = 1600;
    static constexpr int kClosedFrom = 5355;

    static constexpr char kConfidenceHelpTitle[] = "What is \"use Confidence Threshold\"?";
    static constexpr char kConfidenceHelpText[] =
        "If checked, \"use Confidence Threshold\" will verify how certain the Speech "
        "Recognition Engine is that you said a command.\r\n\r\n"
        "If there is a reasonable degree of certainty, the command will be identified and all "
        "actions associated with it executed; otherwise it will be discarded.\r\n\r\n"
        "PROS: Using this will reduce false recognitions (commands being recognized when "
        "nothing is said).\r\n\r\n"
        "CONS: Depending on your pronunciation accuracy and engine training, genuine commands "
        "may not be recognized. Disable this option if you feel Kelvora! doesn 't respond to "
        "some commands you speak.";

    /// Builds the panel inside `parent` (the editor's centre frame) with the tab's top-left at
    /// `tabAt` while the panel is closed.
    OptionsPanel(QWidget* parent, QPoint tabAt, KeystrokePanel& keys, Dialogs& dialogs,
                 mdlProc& tracker, OptionsPanelLinks links);
    ~OptionsPanel() override;

    /// The list the panel edits and where its edits go; until then the panel opens on nothing.
    void attach(ListEditTarget& target, ListHistory& history);

    /// Shows the list's settings in the panel.
    void loadOptionsPanel();

    // Event handlers.
    void img_opt_button_Click();
    void opt_activation_Click(int Index);
    void cmd_opt_change_Click();
    void cmd_opt_ok_Click();
    void cmd_opt_cancel_Click();
    void btn_helpconfidence_Click();
    void tmr_showopt_Timer();

    /// The tab's top, in twips.
    int tabTopTwips() const { return tabTop_; }

    QLabel* img_opt_button;
    LiveButton* img_opttext;
    QLabel* img_optback;
    QFrame* fra_options;
    std::array<QRadioButton*, 4> opt_activation{};
    QLabel* img_opt_activkey;
    QLabel* img_opt_key;
    QLineEdit* lbl_opt_key;
    LiveButton* cmd_opt_change;
    QCheckBox* chk_confidence;
    LiveButton* btn_helpconfidence;
    LiveButton* cmd_opt_ok;
    LiveButton* cmd_opt_cancel;
    QLabel* lbl_opt_help;
    QTimer* tmr_showopt;
    /// 0 slides in (up), 1 slides out (down).
    std::int32_t vOptionsPanelSlide = 1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showOptionsPanel();
    void hideOptionsPanel();
    void place(int topTwips);
    int selectedType() const;

    KeystrokePanel& keys_;
    Dialogs& dialogs_;
    OptionsPanelLinks links_;
    ListEditTarget* target_ = nullptr;
    ListHistory* history_ = nullptr;
    QPoint tabAt_;
    int tabTop_ = kClosedTop;
};

}  // namespace kelvora
