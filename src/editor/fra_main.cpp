#include "editor/fra_main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include "app/mdi_main.h"
#include "editor/AudioInputReport.h"
#include "editor/KeystrokeDisplay.h"
#include "model/LclWriter.h"
#include "model/cls_command.h"
#include "speech/cls_speech.h"
#include "widgets/Artwork.h"
#include "widgets/LiveButton.h"
#include "widgets/frm_about.h"

namespace kelvora {

namespace {

constexpr char kCaption[] = "Active commands";
constexpr char kAllGroups[] = "All groups";
constexpr char kListeningTip[] = "Kelvora! is listening";
constexpr char kNotListeningTip[] = "Kelvora! is not listening";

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

LiveButton* imageButton(mdlProc* tracker, QWidget* parent, const QString& picture,
                        const char* objectName, const QPoint& position) {
    auto* button = new LiveButton(tracker, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setBackColor(Qt::transparent);
    const qreal ratio = parent->devicePixelRatioF();
    button->setPicture(artwork::picture(picture, ratio));
    const QPixmap over = artwork::picture(picture + QStringLiteral("_over"), ratio);
    if (!over.isNull()) {
        button->setPictureOver(over);
    }
    button->move(position);
    return button;
}

QLabel* label(QWidget* parent, const char* objectName, const QString& text, const QRect& place) {
    auto* result = new QLabel(text, parent);
    result->setObjectName(QLatin1String(objectName));
    result->setTextFormat(Qt::PlainText);
    result->setGeometry(place);
    return result;
}

// Positions in pixels. The options tab and the keystroke panel that arrive later slide over
// the centre frame; nothing that must stay readable sits in the bottom 30 pixels, which a
// window manager's title bar can push out of the fixed-size frame.
constexpr QRect kTitle{20, 10, 300, 32};
constexpr QRect kListening{470, 12, 150, 30};
constexpr QPoint kAbout{686, 15};
constexpr QRect kGroupLabel{20, 56, 56, 28};
constexpr QRect kGroupFilter{78, 56, 262, 28};
constexpr QRect kGroupHelp{352, 56, 300, 28};
constexpr QRect kCenter{12, 94, 763, fra_main::kCenterHeight};
constexpr QRect kCommandsHeading{12, 8, 360, 20};
constexpr QRect kCommands{12, 30, 360, 312};
constexpr QRect kCommandHelp{12, 348, 360, 22};
constexpr QRect kKeystrokesHeading{390, 8, 360, 20};
constexpr QRect kKeystrokes{390, 30, 360, 312};
constexpr QRect kLastRecoLabel{20, 482, 300, 18};
constexpr QRect kLastReco{20, 502, 404, 30};
constexpr QRect kNoActions{440, 480, 330, 20};
constexpr QPoint kSave{440, 504};
constexpr QPoint kSaveAs{542, 504};
constexpr QPoint kClose{658, 504};
constexpr QRect kAudio{20, 540, 560, 20};
constexpr QRect kVersion{600, 540, 170, 20};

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
    explicit SpeechLink(cls_speech& speech) : speech_(speech) {}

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

fra_main::fra_main(mdi_main& shell, EditorServices services, QWidget* parent)
    : QWidget(parent), shell_(shell), services_(std::move(services)) {
    setObjectName(QStringLiteral("fra_main"));
    setWindowTitle(QLatin1String(kCaption));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kSize);
    setStyleSheet(QLatin1String(kStyle));
    buildControls();

    tmr_activkey = new QTimer(this);
    tmr_activkey->setObjectName(QStringLiteral("tmr_activkey"));
    tmr_activkey->setInterval(ActivationMonitor::kPollIntervalMs);
    connect(tmr_activkey, &QTimer::timeout, this, &fra_main::tmr_activkey_Timer);
    tmr_activkey->start();

    tmr_lastreco = new QTimer(this);
    tmr_lastreco->setObjectName(QStringLiteral("tmr_lastreco"));
    tmr_lastreco->setInterval(kFlashMs);
    connect(tmr_lastreco, &QTimer::timeout, this, &fra_main::tmr_lastreco_Timer);

    if (services_.audioInput != nullptr) {
        connect(services_.audioInput, &AudioInputReport::changed, this, &fra_main::showAudioInput);
    }
}

fra_main::~fra_main() {
    // The poll and the recogniser refer to the model; they go first.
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
    background->setAttribute(Qt::WA_TransparentForMouseEvents);

    lbl_title = label(this, "lbl_title", QLatin1String(kCaption), kTitle);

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

    img_about = imageButton(nullptr, this, QStringLiteral("about_link"), "img_about", kAbout);
    img_about->setToolTip(tr("About Kelvora!"));
    connect(img_about, &LiveButton::Click, this, &fra_main::img_about_Click);

    label(this, "lbl_group", tr("Group"), kGroupLabel);
    cmb_group = new QComboBox(this);
    cmb_group->setObjectName(QStringLiteral("cmb_group"));
    cmb_group->setGeometry(kGroupFilter);
    connect(cmb_group, &QComboBox::currentIndexChanged, this, &fra_main::cmb_group_Click);
    lbl_grp_help = label(this, "lbl_grp_help", QString(), kGroupHelp);

    fra_center = new QFrame(this);
    fra_center->setObjectName(QStringLiteral("fra_center"));
    fra_center->setGeometry(kCenter);
    label(fra_center, "lbl_commands_heading", tr("Spoken commands"), kCommandsHeading);
    lst_commands = new QListWidget(fra_center);
    lst_commands->setObjectName(QStringLiteral("lst_commands"));
    lst_commands->setGeometry(kCommands);
    connect(lst_commands, &QListWidget::itemSelectionChanged, this, &fra_main::lst_commands_Click);
    lbl_cmd_help = label(fra_center, "lbl_cmd_help", QString(), kCommandHelp);
    label(fra_center, "lbl_keystrokes_heading", tr("Keystrokes"), kKeystrokesHeading);
    lst_keystrokes = new QListWidget(fra_center);
    lst_keystrokes->setObjectName(QStringLiteral("lst_keystrokes"));
    lst_keystrokes->setGeometry(kKeystrokes);

    label(this, "lbl_lastreco_heading", tr("Last recognised"), kLastRecoLabel);
    txt_lastreco = new QLineEdit(this);
    txt_lastreco->setObjectName(QStringLiteral("txt_lastreco"));
    txt_lastreco->setReadOnly(true);
    txt_lastreco->setFocusPolicy(Qt::NoFocus);
    txt_lastreco->setGeometry(kLastReco);
    setLastRecoColour(QColor(kLastRecoColour));
    lbl_audio = label(this, "lbl_audio", QString(), kAudio);
    showAudioInput();

    chk_noactions = new QCheckBox(tr("No actions: show what is recognised, play nothing"), this);
    chk_noactions->setObjectName(QStringLiteral("chk_noactions"));
    chk_noactions->setGeometry(kNoActions);
    connect(chk_noactions, &QCheckBox::clicked, this, &fra_main::chk_noactions_Click);

    cmd_save = imageButton(&tracker_, this, QStringLiteral("btn_save"), "cmd_save", kSave);
    connect(cmd_save, &LiveButton::Click, this, &fra_main::cmd_save_Click);
    cmd_saveas = imageButton(&tracker_, this, QStringLiteral("btn_saveas"), "cmd_saveas", kSaveAs);
    connect(cmd_saveas, &LiveButton::Click, this, &fra_main::cmd_saveas_Click);
    cmd_close = imageButton(&tracker_, this, QStringLiteral("btn_close"), "cmd_close", kClose);
    connect(cmd_close, &LiveButton::Click, this, &QWidget::close);

    lbl_version = label(this, "lbl_version", QString(), kVersion);
    lbl_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void fra_main::Form_Load() {
    // The key pick lists of the keystroke panel and the options panel join this sequence
    // with those panels.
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
    oSpeech = std::make_unique<cls_speech>(
        SpeechServices{services_.engine, services_.injector, services_.layout, services_.keyState,
                       services_.clock, services_.joystickDriver, services_.dialogs,
                       [this] { shell_.TerminateProgram(); }, services_.webSiteAddress});
    oSpeech->Recognized = [this](const std::string& Command) { oSpeech_Recognized(Command); };
    if (!oSpeech->InitRecognition()) {
        // With no engine the recogniser has told the user and the program is ending.
        return;
    }
    for (std::int32_t i = 1; i <= oCommand->commandCount(); ++i) {
        oSpeech->LoadGrammarItem(oCommand->command(i)->commandString, static_cast<std::int16_t>(i));
    }
    oSpeech->CommitGrammar();
    oSpeech->oCommandSet = oCommand.get();

    speechLink_ = std::make_unique<SpeechLink>(*oSpeech);
    ListeningIndicator& indicator = *this;
    monitor_ =
        std::make_unique<ActivationMonitor>(*oCommand, *speechLink_, *speechLink_, indicator);
    monitor_->setInitialListening();

    oSpeech->vActivationType = oCommand->vActivationType;
    oSpeech->vActivationKey = oCommand->vActivationKey;
    vChanged = false;

    move(0, 0);
    setFixedSize(kSize);
    fra_center->resize(fra_center->width(), kCenterHeight);
    lbl_version->setText(fromUtf8(shell_.vVersionNumber));
    unloading = false;
}

void fra_main::fillGroupFilter() {
    {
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

void fra_main::cmb_group_Click() {
    {
        const QSignalBlocker quiet(lst_commands);
        lst_commands->clear();
    }
    lst_keystrokes->clear();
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
            item->setData(Qt::UserRole, i);
            lst_commands->addItem(item);
        }
    }
    lst_commands->setCurrentRow(-1);
}

void fra_main::lst_commands_Click() {
    lst_keystrokes->clear();
    const QListWidgetItem* selected = lst_commands->currentItem();
    if (!oCommand || selected == nullptr || !selected->isSelected()) {
        return;
    }
    const KeyList* keys = oCommand->keys(selected->data(Qt::UserRole).toInt());
    if (keys == nullptr) {
        return;
    }
    for (std::size_t p = 0; p < keys->size(); ++p) {
        auto* item = new QListWidgetItem(fromUtf8(keystrokeDisplayText((*keys)[p])));
        item->setData(Qt::UserRole, static_cast<int>(p));
        lst_keystrokes->addItem(item);
    }
}

void fra_main::cmd_save_Click() {
    save();
}

void fra_main::cmd_saveas_Click() {
    saveAs();
}

fra_main::SaveResult fra_main::save() {
    if (vCommandFile.empty() || !fileMatchesList_) {
        return saveAs();
    }
    cmd_save->RevertPicture();
    if (!saveCommandList(vCommandFile)) {
        return SaveResult::Failed;
    }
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
    if (!fileName || fileName->empty()) {
        return SaveResult::Cancelled;
    }
    vCommandFile = *fileName;
    if (!saveCommandList(vCommandFile)) {
        return SaveResult::Failed;
    }
    fileMatchesList_ = true;
    vChanged = false;
    return SaveResult::Saved;
}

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

void fra_main::chk_noactions_Click() {
    if (oSpeech) {
        oSpeech->vNoActions = chk_noactions->isChecked();
    }
}

void fra_main::img_about_Click() {
    const QUrl site(fromUtf8(services_.webSiteAddress.empty() ? std::string(kDefaultWebSite)
                                                              : services_.webSiteAddress));
    shell_.trackWindow(frm_about::showAbout(&shell_, site));
}

void fra_main::oSpeech_Recognized(const std::string& Command) {
    txt_lastreco->setText(fromUtf8(Command));
    setLastRecoColour(QColor(kLastRecoFlashColour));
    tmr_lastreco->start();
}

void fra_main::tmr_lastreco_Timer() {
    setLastRecoColour(QColor(kLastRecoColour));
    tmr_lastreco->stop();
}

void fra_main::setLastRecoColour(const QColor& colour) {
    txt_lastreco->setStyleSheet(QStringLiteral("background-color: %1;").arg(colour.name()));
}

void fra_main::tmr_activkey_Timer() {
    if (monitor_) {
        monitor_->tick();
    }
}

void fra_main::Form_Activate() {
    if (monitor_) {
        monitor_->windowActivated();
    }
    tmr_activkey->start();
}

void fra_main::showListening(bool listening) {
    img_listen_on->setVisible(listening);
    img_listen_off->setVisible(!listening);
}

void fra_main::showAudioInput() {
    const AudioInputReport* report = services_.audioInput;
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

void fra_main::attachHelpCaption(LiveButton* button, QLabel* label, const QString& text) {
    helpCaptions_.insert(button, {label, text});
    button->installEventFilter(this);
    connect(button, &LiveButton::MouseMove, label, [label, text] { label->setText(text); });
    connect(button, &LiveButton::MouseLeave, label, [label] { label->clear(); });
}

bool fra_main::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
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

void fra_main::Form_Unload() {
    unloaded_ = true;
    tmr_activkey->stop();
    tmr_lastreco->stop();
    vCommandFile.clear();
    monitor_.reset();
    speechLink_.reset();
    oSpeech.reset();
    oCommand.reset();
    shell_.showStartWindow();
}

}  // namespace kelvora
