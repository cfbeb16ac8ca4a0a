/*
 * Ties one command list's model, undo history, recogniser and on-screen lists together while the
 * list is open. The constructor builds the controls and starts the poll timer, but the model and
 * the recogniser exist only after Form_Load, so the refill, edit and poll handlers test their
 * pointers first. Choosing a group refills the command list and selecting a command refills the
 * keystroke list, both by the model number stored in the entries. The history's signal drives
 * vChanged, which decides whether closing asks to save. Objects that refer to the recogniser or
 * the model are released before them, in Form_Unload and in the destructor.
 */
#include "editor/fra_main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include "app/mdi_main.h"
#include "editor/AudioInputReport.h"
#include "editor/GroupCommandEdits.h"
#include "editor/KeystrokeDisplay.h"
#include "editor/KeystrokePanel.h"
#include "editor/ListHistory.h"
#include "editor/OptionsPanel.h"
#include "editor/frm_changeactivation.h"
#include "input/KeyNames.h"
#include "model/LclWriter.h"
#include "model/cls_command.h"
#include "speech/cls_speech.h"
#include "widgets/Artwork.h"
#include "widgets/FormParts.h"
#include "widgets/LiveButton.h"
#include "widgets/frm_about.h"

namespace kelvora {

namespace {

constexpr char kCaption[] = "Active commands";
constexpr char kAllGroups[] = "All groups";
// The two listening texts serve both as tooltips and as the accessible names of the indicator
// pictures.
constexpr char kListeningTip[] = "Kelvora! is listening";
constexpr char kNotListeningTip[] = "Kelvora! is not listening";

constexpr char kAddCommandHelp[] = "Add new voice command (INS)";
constexpr char kModifyCommandHelp[] = "Edit selected command";
constexpr char kEraseCommandHelp[] = "Delete selected command (DEL)";
constexpr char kAddGroupHelp[] = "Add new group";
constexpr char kEditGroupHelp[] = "Edit selected group";
constexpr char kEraseGroupHelp[] = "Delete selected group";

constexpr char kSaveAsTitle[] = "Save Kelvora! Command List";
constexpr char kListFilter[] = ".lcl (Kelvora! Command List)|*.lcl";
constexpr char kSavedTitle[] = "SAVED";
constexpr char kSavedText[] = "Command list has been successfully saved to:\r\n";
constexpr char kCannotSaveTitle[] = "CANNOT SAVE";
constexpr char kCannotSaveText[] = "The command list could not be saved.\r\n\r\n";
constexpr char kSaveQuestionTitle[] = "SAVE?";
// The inverted question mark is part of the text as the program has always shown it.
constexpr char kSaveQuestionText[] =
    "The file has changed since the last save.\r\n\r\n\xC2\xBF"
    "Do you want to save?";

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Positions in pixels. The options tab and the keystroke panel that arrive later slide over
// the centre frame; nothing that must stay readable sits in the bottom 30 pixels, which a
// window manager's title bar can push out of the fixed-size frame.
constexpr QRect kTitle{20, 10, 250, 32};
// Both listening pictures use this one rectangle; showListening keeps exactly one of them visible.
constexpr QRect kListening{470, 12, 150, 30};
constexpr QPoint kAbout{686, 15};
constexpr QRect kGroupLabel{20, 56, 56, 28};
constexpr QRect kGroupFilter{78, 56, 190, 28};
constexpr QPoint kAddGroup{280, 57};
constexpr QPoint kEditGroup{414, 57};
constexpr QPoint kEraseGroup{548, 57};
// The group buttons' help shows just above them, in the title band.
constexpr QRect kGroupHelp{282, 14, 182, 28};
constexpr QRect kCenter{12, 94, 763, fra_main::kCenterHeight};
// From here to kOptionsTabAt the positions are relative to fra_center, not to the window.
// kAddCommand at (12, 276), for example, lies at (24, 370) in the window, because kCenter starts
// at (12, 94).
constexpr QRect kCommandsHeading{12, 8, 360, 20};
constexpr QRect kCommands{12, 30, 360, 240};
constexpr QPoint kAddCommand{12, 276};
constexpr QPoint kModifyCommand{134, 276};
constexpr QPoint kEraseCommand{256, 276};
constexpr QRect kCommandHelp{12, 306, 360, 22};
// The keystroke panel's halves, where they rest when shown.
constexpr QPoint kKeysAt{384, 4};
constexpr QPoint kAddKeysAt{384, 138};
// The options panel's tab while the panel is closed: at the bottom of the centre frame.
constexpr QPoint kOptionsTabAt{12, 354};
constexpr QRect kLastRecoLabel{20, 482, 300, 18};
constexpr QRect kLastReco{20, 502, 404, 30};
constexpr QRect kNoActions{440, 480, 330, 20};
constexpr QPoint kSave{440, 504};
constexpr QPoint kSaveAs{542, 504};
constexpr QPoint kClose{658, 504};
constexpr QRect kAudio{20, 540, 560, 20};
constexpr QRect kVersion{600, 540, 170, 20};

// The # selectors match object names, so a control renamed in buildControls loses its rule here.
// txt_lastreco has no background in this sheet because setLastRecoColour supplies it.
const char kStyle[] = R"(
QLabel { color: #dcebec; }
QLabel#lbl_title { color: #ffffff; font-size: 20px; font-weight: bold; }
QLabel#lbl_commands_heading, QLabel#lbl_keystrokes_heading, QLabel#lbl_group,
QLabel#lbl_lastreco_heading { color: #ffffff; font-weight: bold; }
QLabel#lbl_cmd_help, QLabel#lbl_grp_help { color: #b9dcdf; font-style: italic; }
QLabel#lbl_audio { color: #f2c4a0; font-size: 11px; }
QLabel#lbl_version { color: #b9dcdf; font-size: 11px; }
QFrame#fra_center { background: rgba(26, 51, 53, 150); border: 1px solid #669195;
                    border-radius: 8px; }
QListWidget { background: #eaf5f6; color: #1a3335; border: 1px solid #669195;
              font-size: 13px; }
QListWidget { outline: 0; }
QListWidget::item { padding: 2px 4px; border: 0; }
QListWidget::item:selected { background: #366165; color: #ffffff; padding: 2px 4px; border: 0; }
QComboBox { background: #eaf5f6; color: #1a3335; border: 1px solid #669195;
            border-radius: 4px; padding: 2px 8px; font-size: 13px; }
QComboBox::drop-down { border: 0; width: 26px; }
QComboBox::down-arrow { image: url(:/combo_arrow.svg); width: 12px; height: 8px; }
QComboBox QAbstractItemView { background: #eaf5f6; color: #1a3335;
                              selection-background-color: #366165;
                              selection-color: #ffffff; }
QCheckBox { color: #ffffff; }
QLineEdit#txt_lastreco { color: #ffffff; font-size: 15px; font-weight: bold;
                         border: 1px solid #b9dcdf; border-radius: 4px; padding: 0 6px; }
)";

}  // namespace

/// What the activation poll sees of the recogniser: its copy of the activation input, and
/// pausing and resuming recognition.
class fra_main::SpeechLink : public ActivationSource, public RecognitionControl {
public:
    // Keeps only a reference, so the link has to be released before the recogniser it wraps.
    explicit SpeechLink(cls_speech& speech) : speech_(speech) {}

    // Read from the recogniser on each call, so a change to its activation input reaches the poll
    // without rebuilding the link.
    std::uint8_t activationType() const override { return speech_.vActivationType; }
    const std::optional<KeyRecord>& activationKey() const override {
        return speech_.vActivationKey;
    }
    bool isPressedActivation() override { return speech_.isPressedActivation(); }
    void PauseRecognition() override { speech_.PauseRecognition(); }
    void ResumeRecognition() override { speech_.ResumeRecognition(); }

private:
    cls_speech& speech_;
};

// Leaves the window without a list: Form_Load must follow, once vCommandFile has been set. The
// history is created before the controls, and its signal is what keeps vChanged in step with undo
// and redo.
fra_main::fra_main(mdi_main& shell, EditorServices services, QWidget* parent)
    : QWidget(parent), shell_(shell), services_(std::move(services)) {
    setObjectName(QStringLiteral("fra_main"));
    setWindowTitle(QLatin1String(kCaption));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kSize);
    setStyleSheet(QLatin1String(kStyle));
    history_ = new ListHistory(this);
    connect(history_, &ListHistory::differsFromSavedChanged, this,
            [this](bool differs) { vChanged = differs; });
    buildControls();

    tmr_activkey = new QTimer(this);
    tmr_activkey->setObjectName(QStringLiteral("tmr_activkey"));
    tmr_activkey->setInterval(ActivationMonitor::kPollIntervalMs);
    connect(tmr_activkey, &QTimer::timeout, this, &fra_main::tmr_activkey_Timer);
    // The poll runs from here on, before Form_Load has created the monitor; tmr_activkey_Timer
    // does nothing until then.
    tmr_activkey->start();

    tmr_lastreco = new QTimer(this);
    tmr_lastreco->setObjectName(QStringLiteral("tmr_lastreco"));
    tmr_lastreco->setInterval(kFlashMs);
    // Not started here: a recognition starts it, and its handler stops it again.
    connect(tmr_lastreco, &QTimer::timeout, this, &fra_main::tmr_lastreco_Timer);

    if (services_.audioInput != nullptr) {
        connect(services_.audioInput, &AudioInputReport::changed, this, &fra_main::showAudioInput);
    }
}

// After a normal close Form_Unload has already released these and the resets do nothing; they
// matter when the window is destroyed without being closed, for example by its parent. history_ is
// a child object, so it still exists while this body runs.
fra_main::~fra_main() {
    // The edits, the poll and the recogniser refer to the model; they go first.
    history_->stack().clear();
    edits_.reset();
    monitor_.reset();
    speechLink_.reset();
    oSpeech.reset();
    oCommand.reset();
}

void fra_main::buildControls() {
    // The background is the window's own picture; the controls lie over it.
    auto* background = new QLabel(this);
    background->setObjectName(QStringLiteral("img_background"));
    background->setPixmap(
        artwork::picture(QStringLiteral("editor_background"), devicePixelRatioF()));
    background->setGeometry(QRect(QPoint(0, 0), kSize));
    // The picture covers the whole window, so mouse events are passed through it rather than taken
    // by the label.
    background->setAttribute(Qt::WA_TransparentForMouseEvents);

    lbl_title = plainLabel(this, "lbl_title", QLatin1String(kCaption), kTitle);

    img_listen_on = new QLabel(this);
    img_listen_on->setObjectName(QStringLiteral("img_listen_on"));
    img_listen_on->setPixmap(artwork::picture(QStringLiteral("listen_on"), devicePixelRatioF()));
    img_listen_on->setGeometry(kListening);
    img_listen_on->setToolTip(QLatin1String(kListeningTip));
    img_listen_off = new QLabel(this);
    img_listen_off->setObjectName(QStringLiteral("img_listen_off"));
    img_listen_off->setPixmap(artwork::picture(QStringLiteral("listen_off"), devicePixelRatioF()));
    img_listen_off->setGeometry(kListening);
    img_listen_off->setToolTip(QLatin1String(kNotListeningTip));
    // Neither shows until the listening state has been set.
    img_listen_on->hide();
    img_listen_off->hide();

    img_about =
        imageButton(nullptr, this, QStringLiteral("about_link"), "img_about", QString(), kAbout);
    img_about->setToolTip(tr("About Kelvora!"));
    connect(img_about, &LiveButton::Click, this, &fra_main::img_about_Click);

    QLabel* groupLabel = plainLabel(this, "lbl_group", tr("Group"), kGroupLabel);
    cmb_group = new QComboBox(this);
    groupLabel->setBuddy(cmb_group);
    cmb_group->setObjectName(QStringLiteral("cmb_group"));
    cmb_group->setGeometry(kGroupFilter);
    // This fires on index changes made by code as well as by the user, which is why
    // fillGroupFilter blocks the combo's signals while it refills.
    connect(cmb_group, &QComboBox::currentIndexChanged, this, &fra_main::cmb_group_Click);
    lbl_grp_help = plainLabel(this, "lbl_grp_help", QString(), kGroupHelp);
    cmd_addgroup = imageButton(&tracker_, this, QStringLiteral("btn_addgroup"), "cmd_addgroup",
                               QString(), kAddGroup);
    cmd_editgroup = imageButton(&tracker_, this, QStringLiteral("btn_editgroup"), "cmd_editgroup",
                                QString(), kEditGroup);
    cmd_erasegroup = imageButton(&tracker_, this, QStringLiteral("btn_deletegroup"),
                                 "cmd_erasegroup", QString(), kEraseGroup);

    fra_center = new QFrame(this);
    fra_center->setObjectName(QStringLiteral("fra_center"));
    fra_center->setGeometry(kCenter);
    plainLabel(fra_center, "lbl_commands_heading", tr("Spoken commands"), kCommandsHeading);
    lst_commands = new QListWidget(fra_center);
    lst_commands->setObjectName(QStringLiteral("lst_commands"));
    lst_commands->setGeometry(kCommands);
    connect(lst_commands, &QListWidget::itemSelectionChanged, this, &fra_main::lst_commands_Click);
    connect(lst_commands, &QListWidget::itemDoubleClicked, this, &fra_main::lst_commands_DblClick);
    // Routes the list's key events through eventFilter, where Insert and Delete are picked up.
    lst_commands->installEventFilter(this);
    cmd_addcommand = imageButton(&tracker_, fra_center, QStringLiteral("btn_addcommand"),
                                 "cmd_addcommand", QString(), kAddCommand);
    cmd_modifycommand = imageButton(&tracker_, fra_center, QStringLiteral("btn_editcommand"),
                                    "cmd_modifycommand", QString(), kModifyCommand);
    cmd_erasecommand = imageButton(&tracker_, fra_center, QStringLiteral("btn_deletecommand"),
                                   "cmd_erasecommand", QString(), kEraseCommand);
    lbl_cmd_help = plainLabel(fra_center, "lbl_cmd_help", QString(), kCommandHelp);
    // Must exist before the options panel, which takes a reference to it. The last callback reads
    // optionsPanel_, still null at this point, so it may only be called once the options panel has
    // been built.
    keyPanel_ = new KeystrokePanel(
        fra_center, kKeysAt, kAddKeysAt, services_.layout, services_.dialogs, tracker_,
        KeystrokePanelLinks{services_.inputCapture, [this] { return selectedCommand(); },
                            [this] { lst_commands_Click(); }, [this] { return optionsVisible(); }});
    // A second pointer to the panel's own list, so this window can fill it; the panel creates it.
    lst_keystrokes = keyPanel_->lst_keystrokes;
    optionsPanel_ = new OptionsPanel(
        fra_center, kOptionsTabAt, *keyPanel_, services_.dialogs, tracker_,
        OptionsPanelLinks{[this](const std::string& shown) { return chooseActivationInput(shown); },
                          [this](const std::string& title, const std::string& text) {
                              shell_.helpWindow(title, text);
                          }});

    plainLabel(this, "lbl_lastreco_heading", tr("Last recognised"), kLastRecoLabel);
    txt_lastreco = new QLineEdit(this);
    txt_lastreco->setObjectName(QStringLiteral("txt_lastreco"));
    txt_lastreco->setReadOnly(true);
    txt_lastreco->setFocusPolicy(Qt::TabFocus);
    txt_lastreco->setGeometry(kLastReco);
    setLastRecoColour(QColor(kLastRecoColour));
    lbl_audio = plainLabel(this, "lbl_audio", QString(), kAudio);
    // Writes to both lbl_audio and txt_lastreco, so it can only run after the two have been
    // created.
    showAudioInput();

    chk_noactions = new QCheckBox(tr("No actions: show what is recognised, play nothing"), this);
    chk_noactions->setObjectName(QStringLiteral("chk_noactions"));
    chk_noactions->setGeometry(kNoActions);
    connect(chk_noactions, &QCheckBox::clicked, this, &fra_main::chk_noactions_Click);

    cmd_save =
        imageButton(&tracker_, this, QStringLiteral("btn_save"), "cmd_save", QString(), kSave);
    connect(cmd_save, &LiveButton::Click, this, &fra_main::cmd_save_Click);
    cmd_saveas = imageButton(&tracker_, this, QStringLiteral("btn_saveas"), "cmd_saveas", QString(),
                             kSaveAs);
    connect(cmd_saveas, &LiveButton::Click, this, &fra_main::cmd_saveas_Click);
    cmd_close =
        imageButton(&tracker_, this, QStringLiteral("btn_close"), "cmd_close", QString(), kClose);
    // Goes through closeEvent like any other way of closing, so the save question is asked here
    // too.
    connect(cmd_close, &LiveButton::Click, this, &QWidget::close);

    lbl_version = plainLabel(this, "lbl_version", QString(), kVersion);
    lbl_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Comes last because it reads the buttons, the help labels and the accessible names of the two
    // panels built above.
    buildEditButtons();
    nameControls();
}

// Gives each edit button its caption, accessible name and handler from one table. A new edit
// button needs one row here, and its button and label must already have been created.
void fra_main::buildEditButtons() {
    const struct {
        LiveButton* button;
        QLabel* help;
        const char* text;
        void (fra_main::*handler)();
    } buttons[] = {
        {cmd_addcommand, lbl_cmd_help, kAddCommandHelp, &fra_main::cmd_addcommand_Click},
        {cmd_modifycommand, lbl_cmd_help, kModifyCommandHelp, &fra_main::cmd_modifycommand_Click},
        {cmd_erasecommand, lbl_cmd_help, kEraseCommandHelp, &fra_main::cmd_erasecommand_Click},
        {cmd_addgroup, lbl_grp_help, kAddGroupHelp, &fra_main::cmd_addgroup_Click},
        {cmd_editgroup, lbl_grp_help, kEditGroupHelp, &fra_main::cmd_editgroup_Click},
        {cmd_erasegroup, lbl_grp_help, kEraseGroupHelp, &fra_main::cmd_erasegroup_Click},
    };
    for (const auto& b : buttons) {
        const QString text = QLatin1String(b.text);
        attachHelpCaption(b.button, b.help, text);
        b.button->setAccessibleName(text);
        connect(b.button, &LiveButton::Click, this, b.handler);
    }
    // The keystroke panel's buttons do their own work; their captions are the window's.
    for (LiveButton* button : {keyPanel_->cmd_addkeycombo, keyPanel_->cmd_erasekey,
                               keyPanel_->cmd_keyup, keyPanel_->cmd_keydown}) {
        // The accessible name doubles as the caption, so the panel must have set it by now. Only
        // cmd_addkeycombo uses lbl_addkeys_help; the other three share lbl_key_help.
        attachHelpCaption(button,
                          button == keyPanel_->cmd_addkeycombo ? keyPanel_->lbl_addkeys_help
                                                               : keyPanel_->lbl_key_help,
                          button->accessibleName());
    }
    for (LiveButton* button : {optionsPanel_->cmd_opt_ok, optionsPanel_->cmd_opt_cancel}) {
        attachHelpCaption(button, optionsPanel_->lbl_opt_help, button->accessibleName());
    }
}

// What a screen reader (and an end-to-end test) calls each control. The image buttons without
// a help caption are named by the word on their face.
void fra_main::nameControls() {
    setAccessibleName(QLatin1String(kCaption));
    cmb_group->setAccessibleName(tr("Group"));
    lst_commands->setAccessibleName(tr("Spoken commands"));
    txt_lastreco->setAccessibleName(tr("Last recognised"));
    cmd_save->setAccessibleName(tr("Save"));
    cmd_saveas->setAccessibleName(tr("Save As"));
    cmd_close->setAccessibleName(tr("Close"));
    img_about->setAccessibleName(tr("About"));
    img_listen_on->setAccessibleName(QLatin1String(kListeningTip));
    img_listen_off->setAccessibleName(QLatin1String(kNotListeningTip));
}

// The order matters: the model is read first, then the filter is filled from it, then the
// recogniser gets its grammar, and only then are the edits, the panels and the monitor connected
// to both. The history is cleared near the end so that the freshly loaded list counts as
// unchanged.
void fra_main::Form_Load() {
    FillSpecialKeys(keyPanel_->cmb_specialkeys);
    // Offers the wheel steps but leaves out the extra buttons 6 to 8.
    FillMouseJoy(keyPanel_->cmb_mousejoy, true, false);
    oCommand = std::make_unique<cls_command>();
    if (vCommandFile.empty()) {
        oCommand->vConfidenceThreshold = true;
    } else {
        // A list that stops reading early keeps what was read, but Save does not put it in
        // place of the file.
        fileMatchesList_ = oCommand->LoadCommands(vCommandFile);
    }
    fillGroupFilter();

    if (services_.audioInput != nullptr) {
        services_.audioInput->reset();
    }
    // The recogniser gets its services and a callback to end the program, but no list yet;
    // oCommandSet is set further down, after the grammar has been committed.
    oSpeech = std::make_unique<cls_speech>(SpeechServices{
        services_.engine, services_.injector, services_.layout, services_.keyState, services_.clock,
        services_.joystickDriver, services_.dialogs, [this] { shell_.TerminateProgram(); },
        services_.webSiteAddress, services_.stopSwitch});
    oSpeech->Recognized = [this](const std::string& Command) { oSpeech_Recognized(Command); };
    // engineMissing is asked only when initialisation failed. Returning here leaves edits_ and
    // monitor_ null, which the edit and poll handlers allow for. Any other failure carries on, so
    // the list can still be edited.
    if (!oSpeech->InitRecognition() && oSpeech->engineMissing()) {
        // With no engine the recogniser has told the user and the program is ending.
        return;
    }
    // An engine that cannot listen to this list has said so; the list is still edited (the
    // recogniser then does nothing).
    for (std::int32_t i = 1; i <= oCommand->commandCount(); ++i) {
        // The grammar entry carries the command's model number, counted from 1, so the third
        // command is loaded as item 3 whatever the group filter shows.
        oSpeech->LoadGrammarItem(oCommand->command(i)->commandString, static_cast<std::int16_t>(i));
    }
    // Called once, after every command has been added.
    oSpeech->CommitGrammar();
    // A plain pointer: the window keeps ownership, so oSpeech has to be destroyed before oCommand.
    oSpeech->oCommandSet = oCommand.get();
    // Holds the model, the recogniser, the history and the list controls by reference or pointer.
    // The callbacks let an edit refill the lists through the same handlers that a user's choice
    // runs.
    edits_ = std::make_unique<GroupCommandEdits>(
        *oCommand, *oSpeech, *history_, services_.dialogs,
        GroupCommandControls{this, cmb_group, lst_commands, lst_keystrokes, lbl_grp_help,
                             cmd_addcommand, cmd_modifycommand, [this] { cmb_group_Click(); },
                             [this] { lst_commands_Click(); }, [this] { hideKeyPanel(); }});
    keyPanel_->attach(*edits_, *history_);
    optionsPanel_->attach(*edits_, *history_);

    speechLink_ = std::make_unique<SpeechLink>(*oSpeech);
    // ListeningIndicator is a private base, so the conversion is allowed only inside this class.
    // Passing *this straight to make_unique would need it outside the class and would not compile.
    ListeningIndicator& indicator = *this;
    // The link is passed twice because it plays two roles: the source of the activation input and
    // the control that pauses and resumes recognition.
    monitor_ =
        std::make_unique<ActivationMonitor>(*oCommand, *speechLink_, *speechLink_, indicator);
    monitor_->setInitialListening();
    optionsPanel_->loadOptionsPanel();

    // The poll reads the activation input from the recogniser through SpeechLink, not from the
    // model, so the loaded values have to be copied across.
    oSpeech->vActivationType = oCommand->vActivationType;
    oSpeech->vActivationKey = oCommand->vActivationKey;
    // Loading must not be undoable, and the loaded state becomes the one that later edits are
    // compared with. vChanged is also set directly, so it is right even if the history has no
    // change to signal.
    history_->stack().clear();
    history_->markSaved();
    vChanged = false;

    move(0, 0);
    setFixedSize(kSize);
    fra_center->resize(fra_center->width(), kCenterHeight);
    lbl_version->setText(fromUtf8(shell_.vVersionNumber));
    keyPanel_->moveOutOfView();
    unloading = false;
}

// Puts "All groups" at index 0 with data 0, then each group with its model number. With two groups
// the entries carry 0, 1 and 2.
void fra_main::fillGroupFilter() {
    {
        // Adding the first entry to an empty combo box already changes its current index. With
        // signals blocked the command list is refilled once, by the call below, instead of during
        // the refill.
        const QSignalBlocker quiet(cmb_group);
        cmb_group->clear();
        cmb_group->addItem(QLatin1String(kAllGroups), 0);
        for (std::int32_t g = 1; g <= oCommand->groupCount(); ++g) {
            cmb_group->addItem(fromUtf8(*oCommand->group(g)), g);
        }
        cmb_group->setCurrentIndex(0);
    }
    cmb_group_Click();
}

// Rebuilds the command list for the chosen group and drops everything that hung on the old
// selection. If three commands belong to groups 1, 2 and 1, choosing group 2 lists one entry, in
// row 0, whose data is 2, the command's model number.
void fra_main::cmb_group_Click() {
    {
        // Keeps lst_commands_Click from running while the entries are being removed.
        const QSignalBlocker quiet(lst_commands);
        lst_commands->clear();
    }
    lst_keystrokes->clear();
    hideKeyPanel();
    // There is no model before Form_Load or after Form_Unload, and an empty combo box has index
    // -1. The lists are then left empty.
    if (!oCommand || cmb_group->currentIndex() < 0) {
        return;
    }
    const bool allGroups = cmb_group->currentIndex() == 0;
    const int groupNumber = cmb_group->currentData().toInt();
    const QSignalBlocker quiet(lst_commands);
    for (std::int32_t i = 1; i <= oCommand->commandCount(); ++i) {
        const CommandRecord& command = *oCommand->command(i);
        if (allGroups || command.groupNumber == groupNumber) {
            auto* item = new QListWidgetItem(fromUtf8(command.commandString));
            // The row differs from the command number as soon as a group is filtered, so later
            // look-ups must use this value and never the row.
            item->setData(Qt::UserRole, i);
            lst_commands->addItem(item);
        }
    }
    // Leaves no command current, to match the emptied keystroke list; selectedCommand then returns
    // 0.
    lst_commands->setCurrentRow(-1);
}

// Shows the selected command's keystrokes. It also serves as the refresh callback for the edits
// and the keystroke panel, so it starts from an empty list each time and copes with no selection.
void fra_main::lst_commands_Click() {
    lst_keystrokes->clear();
    const QListWidgetItem* selected = lst_commands->currentItem();
    // An entry can be current, in the sense of having the keyboard focus, without being selected;
    // only a selected one counts.
    if (!oCommand || selected == nullptr || !selected->isSelected()) {
        return;
    }
    const KeyList* keys = oCommand->keys(selected->data(Qt::UserRole).toInt());
    if (keys == nullptr) {
        return;
    }
    for (std::size_t p = 0; p < keys->size(); ++p) {
        auto* item = new QListWidgetItem(fromUtf8(keystrokeDisplayText((*keys)[p])));
        // Keystroke positions count from 0, unlike group and command numbers, which count from 1.
        item->setData(Qt::UserRole, static_cast<int>(p));
        lst_keystrokes->addItem(item);
    }
    // Also for a command without keystrokes: the panel is where they are added.
    keyPanel_->showKeyPanel();
}

// Returning 0 for no selection cannot be mistaken for a command, because command numbers start at
// 1.
std::int32_t fra_main::selectedCommand() const {
    const QListWidgetItem* selected = lst_commands->currentItem();
    if (selected == nullptr || !selected->isSelected()) {
        return 0;
    }
    return selected->data(Qt::UserRole).toInt();
}

// activationFields_ carries the input into the dialog and the answer back out. The outcome is read
// from its Cancelled flag, not from what exec returns.
std::optional<std::string> fra_main::chooseActivationInput(const std::string& shown) {
    activationFields_.selectedAction = shown;
    frm_changeactivation dialog(activationFields_, services_.dialogs, services_.layout,
                                services_.joystickDriver, &shell_);
    dialog.exec();
    if (activationFields_.Cancelled) {
        return std::nullopt;
    }
    return activationFields_.selectedAction;
}

bool fra_main::optionsVisible() const {
    // Qt reports a widget as visible only when its ancestors are shown too, so this is false until
    // the window itself is on screen.
    return optionsPanel_->fra_options->isVisible();
}

void fra_main::FillSpecialKeys(QComboBox* destObj) {
    destObj->clear();
    for (const std::string& row : specialKeyRows()) {
        destObj->addItem(fromUtf8(row));
    }
    destObj->setCurrentIndex(0);
}

void fra_main::FillMouseJoy(QComboBox* destObj, bool addWheel, bool addX678) {
    destObj->clear();
    for (const std::string& row : mouseJoyRows(addWheel, addX678)) {
        destObj->addItem(fromUtf8(row));
    }
    destObj->setCurrentIndex(0);
}

std::string fra_main::getComboName(std::int16_t KeyCode, std::int16_t Shift) {
    // The qualified name picks the free function in the namespace; an unqualified call would find
    // this member instead.
    return ::kelvora::getComboName(services_.layout, KeyCode, Shift);
}

void fra_main::lst_commands_DblClick() {
    cmd_modifycommand_Click();
}

void fra_main::lst_commands_KeyUp(int KeyCode) {
    if (KeyCode == Qt::Key_Insert) {
        cmd_addcommand_Click();
    } else if (KeyCode == Qt::Key_Delete) {
        cmd_erasecommand_Click();
    }
}

// edits_ is null until Form_Load has got the recogniser going, and again after Form_Unload. This
// handler and the five after it therefore do nothing at those times.
void fra_main::cmd_addcommand_Click() {
    if (edits_) {
        edits_->addCommand();
    }
}

void fra_main::cmd_modifycommand_Click() {
    if (edits_) {
        edits_->modifyCommand();
    }
}

void fra_main::cmd_erasecommand_Click() {
    if (edits_) {
        edits_->eraseCommand();
    }
}

void fra_main::cmd_addgroup_Click() {
    if (edits_) {
        edits_->addGroup();
    }
}

void fra_main::cmd_editgroup_Click() {
    if (edits_) {
        edits_->editGroup();
    }
}

void fra_main::cmd_erasegroup_Click() {
    if (edits_) {
        edits_->eraseGroup();
    }
}

void fra_main::hideKeyPanel() {
    keyPanel_->hideKeyPanel();
}

void fra_main::cmd_save_Click() {
    save();
}

void fra_main::cmd_saveas_Click() {
    saveAs();
}

// A failed write leaves vChanged and the history's saved mark untouched, so closing still asks
// about the changes. saveCommandList has already told the user, which is why the button handler
// can ignore the result.
fra_main::SaveResult fra_main::save() {
    // If LoadCommands stopped early, a path is set but fileMatchesList_ is false, so Save opens
    // the file dialog. After a successful Save As the flag is true and the next Save writes
    // directly.
    if (vCommandFile.empty() || !fileMatchesList_) {
        return saveAs();
    }
    cmd_save->RevertPicture();
    if (!saveCommandList(vCommandFile)) {
        return SaveResult::Failed;
    }
    history_->markSaved();
    vChanged = false;
    return SaveResult::Saved;
}

fra_main::SaveResult fra_main::saveAs() {
    cmd_saveas->RevertPicture();
    FileDialogRequest request;
    request.kind = FileDialogKind::Save;
    request.title = kSaveAsTitle;
    request.filter = kListFilter;
    request.fileName = vCommandFile;
    const std::optional<std::string> fileName = services_.dialogs.showFileDialog(request);
    // No answer and an empty name both count as cancelled, and vCommandFile keeps its earlier
    // value.
    if (!fileName || fileName->empty()) {
        return SaveResult::Cancelled;
    }
    vCommandFile = *fileName;
    if (!saveCommandList(vCommandFile)) {
        return SaveResult::Failed;
    }
    history_->markSaved();
    // Set only after the write has succeeded: from now on the file holds the whole list and a
    // plain Save may replace it.
    fileMatchesList_ = true;
    vChanged = false;
    return SaveResult::Saved;
}

// Reports the outcome to the user but leaves the saved state alone; save and saveAs update it when
// this returns true.
bool fra_main::saveCommandList(const std::string& filePath) {
    std::string error;
    if (!saveCommandListFile(*oCommand, filePath, error)) {
        services_.dialogs.showMessage(kCannotSaveText + error, kCannotSaveTitle, MessageIcon::Error,
                                      MessageButtons::Ok);
        return false;
    }
    services_.dialogs.showMessage(kSavedText + filePath, kSavedTitle, MessageIcon::Information,
                                  MessageButtons::Ok);
    return true;
}

// Connected to clicked, which Qt raises for user action but not for setChecked, so ticking the box
// from code would not reach the recogniser.
void fra_main::chk_noactions_Click() {
    if (oSpeech) {
        oSpeech->vNoActions = chk_noactions->isChecked();
    }
}

void fra_main::img_about_Click() {
    // An empty configured address falls back to kDefaultWebSite.
    const QUrl site(fromUtf8(services_.webSiteAddress.empty() ? std::string(kDefaultWebSite)
                                                              : services_.webSiteAddress));
    shell_.trackWindow(frm_about::showAbout(&shell_, site));
}

// Starting a running timer restarts it, so recognitions close together extend one flash: with two
// at 0 and 100 ms the normal colour returns at about 250 ms.
void fra_main::oSpeech_Recognized(const std::string& Command) {
    txt_lastreco->setText(fromUtf8(Command));
    setLastRecoColour(QColor(kLastRecoFlashColour));
    tmr_lastreco->start();
}

void fra_main::tmr_lastreco_Timer() {
    setLastRecoColour(QColor(kLastRecoColour));
    // The timer repeats by default; stopping it makes each flash end once.
    tmr_lastreco->stop();
}

void fra_main::setLastRecoColour(const QColor& colour) {
    // Replaces only the box's own style sheet; its text and border rules still come from the
    // window's. The resting colour (54, 97, 101) becomes "background-color: #366165;".
    txt_lastreco->setStyleSheet(QStringLiteral("background-color: %1;").arg(colour.name()));
}

void fra_main::tmr_activkey_Timer() {
    if (monitor_) {
        monitor_->tick();
    }
}

// Runs on each window activation, which may come before Form_Load has made the monitor. Starting
// the timer again begins a new interval, so the next poll comes a full kPollIntervalMs after the
// activation.
void fra_main::Form_Activate() {
    if (monitor_) {
        monitor_->windowActivated();
    }
    tmr_activkey->start();
}

// Called through the ListeningIndicator interface. Setting both pictures each time means they
// cannot both show, and it ends the initial state in which neither does.
void fra_main::showListening(bool listening) {
    img_listen_on->setVisible(listening);
    img_listen_off->setVisible(!listening);
}

// Has three outcomes, tested in this order: sound with a warning shows the warning; no report,
// nothing known yet or sound without a warning clears the line; known but unavailable shows the
// failure. The tooltip of txt_lastreco is set in each, so an old failure text does not stay
// behind.
void fra_main::showAudioInput() {
    const AudioInputReport* report = services_.audioInput;
    if (report != nullptr && report->available() && !report->warning().isEmpty()) {
        // Audio arrives, but the user should know why commands may not be recognised.
        lbl_audio->setText(report->warning());
        lbl_audio->setToolTip(report->warning());
        txt_lastreco->setToolTip(tr("The commands recognised last"));
        return;
    }
    // Testing known() keeps the failure text away while the state of the input is still undecided.
    if (report == nullptr || !report->known() || report->available()) {
        lbl_audio->clear();
        lbl_audio->setToolTip(QString());
        txt_lastreco->setToolTip(tr("The commands recognised last"));
        return;
    }
    lbl_audio->setText(tr("No sound from the microphone: %1").arg(report->message()));
    lbl_audio->setToolTip(report->message());
    txt_lastreco->setToolTip(tr("Nothing can be recognised: %1").arg(report->message()));
}

// The pointer is handled by the two connections and the keyboard focus by eventFilter through
// helpCaptions_. Attach a button only once: a second call replaces the map entry but adds further
// connections. The label is the connections' context, so they end when it is destroyed.
void fra_main::attachHelpCaption(LiveButton* button, QLabel* label, const QString& text) {
    helpCaptions_.insert(button, {label, text});
    button->installEventFilter(this);
    connect(button, &LiveButton::MouseMove, label, [label, text] { label->setText(text); });
    connect(button, &LiveButton::MouseLeave, label, [label] { label->clear(); });
}

// Serves both the command list and the captioned buttons. It only observes: the base call at the
// end lets the event go on to the control.
bool fra_main::eventFilter(QObject* watched, QEvent* event) {
    // Insert and Delete act on the command list when they are released there.
    if (watched == lst_commands && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Some platforms send repeated release events while a key is held; ignoring them makes one
        // press of Delete ask for one deletion.
        if (!key->isAutoRepeat()) {
            lst_commands_KeyUp(key->key());
        }
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // The command list is filtered too but has no caption, so the look-up can find nothing.
        const auto caption = helpCaptions_.constFind(watched);
        if (caption != helpCaptions_.constEnd()) {
            caption->first->setText(event->type() == QEvent::FocusIn ? caption->second : QString());
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool fra_main::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        Form_Activate();
    }
    return QWidget::event(event);
}

// Accepting the event also deletes the window, because of WA_DeleteOnClose. The unloaded_ test
// lets a further close through without asking again or running Form_Unload twice.
void fra_main::closeEvent(QCloseEvent* event) {
    if (unloaded_) {
        event->accept();
        return;
    }
    if (!Form_QueryUnload()) {
        event->ignore();
        return;
    }
    event->accept();
    Form_Unload();
}

// Asks only when there are unsaved changes and no Yes or No has been given yet. Cancel leaves
// unloading false, so the next attempt to close asks again.
bool fra_main::Form_QueryUnload() {
    if (unloading || !vChanged) {
        return true;
    }
    switch (services_.dialogs.showMessage(kSaveQuestionText, kSaveQuestionTitle,
                                          MessageIcon::Warning, MessageButtons::YesNoCancel)) {
        case MessageAnswer::Yes:
            // A save that failed keeps the window open: closing would throw the changes away
            // although the user asked to keep them. A cancelled Save As closes unsaved.
            if (save() == SaveResult::Failed) {
                return false;
            }
            unloading = true;
            return true;
        case MessageAnswer::No:
            unloading = true;
            return true;
        default:
            return false;
    }
}

// Releases the list while the window object still exists. unloaded_ is set first, so a close event
// that arrives during the steps below returns at once.
void fra_main::Form_Unload() {
    unloaded_ = true;
    tmr_activkey->stop();
    tmr_lastreco->stop();
    vCommandFile.clear();
    // The undo steps, the edits and the monitor refer to the recogniser or the model, so they go
    // before oSpeech, and oSpeech goes before the oCommand it points to.
    history_->stack().clear();
    edits_.reset();
    monitor_.reset();
    speechLink_.reset();
    oSpeech.reset();
    oCommand.reset();
    // Comes last, when the recogniser and the list have been released.
    shell_.showStartWindow();
}

}  // namespace kelvora
