/*
 * Builds and runs a modal dialog that edits one SpeechProfile. The profile is read from the
 * settings store while the dialog is constructed, spread over the controls by showProfile, and
 * gathered again by shownProfile when OK is pressed. OK then takes three steps in a fixed order:
 * check the profile, write it, tell the engine; a failure in either of the first two leaves the
 * dialog open. The rejection level takes a detour: rejectBelow_ holds the real value and the
 * slider shows only a whole-number picture of it.
 */
#include "speech/frm_recoprofile.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "platform/Dialogs.h"
#include "platform/EngineDialogs.h"
#include "platform/SettingsStore.h"

namespace kelvora {

namespace {

// The buddy gives the label's & shortcut somewhere to put the keyboard focus, so the control has
// to exist before its caption is made.
QLabel* caption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// Both confidence levels use this box. It holds one decimal, so a level given to it with more is
// rounded: -35.26 is shown, and read back, as -35.3.
QDoubleSpinBox* levelBox(QWidget* parent, const QString& name) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(-1000, 1000);
    box->setDecimals(1);
    box->setSingleStep(1);
    box->setAccessibleName(name);
    return box;
}

QSpinBox* msBox(QWidget* parent, const QString& name) {
    auto* box = new QSpinBox(parent);
    box->setRange(0, kSilenceMsMost);
    box->setSingleStep(10);
    box->setSuffix(QStringLiteral(" ms"));
    box->setAccessibleName(name);
    return box;
}

}  // namespace

frm_recoprofile::frm_recoprofile(SettingsStore& settings, Dialogs& dialogs,
                                 EngineDialogHost& engine, QWidget* owner, const QString& title)
    : QDialog(owner), settings_(settings), dialogs_(dialogs), engine_(engine) {
    setObjectName(QStringLiteral("frm_recoprofile"));
    setWindowTitle(title);
    setAccessibleName(tr("Recognition profile"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("How the speech engine decides what it heard. Changes take effect "
                                "from the next thing you say, unless marked otherwise."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    // Rejection: a slider from accepting more to rejecting more, with what the level does.
    sld_reject = new QSlider(Qt::Horizontal, this);
    sld_reject->setObjectName(QStringLiteral("sld_reject"));
    sld_reject->setRange(kRejectAcceptMost, kRejectRejectMost);
    sld_reject->setSingleStep(1);
    sld_reject->setPageStep(5);
    sld_reject->setTickPosition(QSlider::TicksBelow);
    sld_reject->setTickInterval(10);
    sld_reject->setAccessibleName(tr("Rejection level"));
    sld_reject->setAccessibleDescription(tr("Left accepts more, right rejects more"));
    auto* rejectRow = new QHBoxLayout;
    rejectRow->addWidget(new QLabel(tr("accept more"), this));
    rejectRow->addWidget(sld_reject, 1);
    rejectRow->addWidget(new QLabel(tr("reject more"), this));
    layout->addWidget(caption(tr("&Rejection of talk and noise:"), sld_reject, this));
    layout->addLayout(rejectRow);
    lbl_rejectEffect = new QLabel(this);
    lbl_rejectEffect->setObjectName(QStringLiteral("lbl_rejectEffect"));
    lbl_rejectEffect->setWordWrap(true);
    layout->addWidget(lbl_rejectEffect);
    // Connected after the range is set and after the effect label exists: setting the range can
    // itself change the slider's value, and the handler writes to that label. Once the user moves
    // the slider, its whole number replaces whatever fractional level was held.
    connect(sld_reject, &QSlider::valueChanged, this, [this](int value) {
        rejectBelow_ = value;
        updateRejectEffect();
    });

    auto* form = new QFormLayout;
    txt_confidenceLow = levelBox(this, tr("Low confidence below"));
    txt_confidenceLow->setObjectName(QStringLiteral("txt_confidenceLow"));
    txt_confidenceHigh = levelBox(this, tr("High confidence from"));
    txt_confidenceHigh->setObjectName(QStringLiteral("txt_confidenceHigh"));
    form->addRow(caption(tr("&Low confidence below:"), txt_confidenceLow, this), txt_confidenceLow);
    form->addRow(caption(tr("&High confidence from:"), txt_confidenceHigh, this),
                 txt_confidenceHigh);
    txt_longSilence = msBox(this, tr("Silence that ends an unfinished command"));
    txt_longSilence->setObjectName(QStringLiteral("txt_longSilence"));
    form->addRow(caption(tr("Silence that ends an &unfinished command:"), txt_longSilence, this),
                 txt_longSilence);
    txt_shortSilence = msBox(this, tr("Silence that ends a whole command, from the next start"));
    txt_shortSilence->setObjectName(QStringLiteral("txt_shortSilence"));
    form->addRow(caption(tr("Silence that ends a &whole command\n(from the next start):"),
                         txt_shortSilence, this),
                 txt_shortSilence);
    txt_device = new QLineEdit(this);
    txt_device->setObjectName(QStringLiteral("txt_device"));
    txt_device->setPlaceholderText(tr("the sound server's default source"));
    txt_device->setAccessibleName(tr("Microphone (sound server source name)"));
    form->addRow(caption(tr("&Microphone (source name):"), txt_device, this), txt_device);
    layout->addLayout(form);
    auto* levels = new QLabel(tr("Levels are in the engine's units: 0 is a perfect fit of the "
                                 "words to the sound, the lower the worse."),
                              this);
    levels->setWordWrap(true);
    layout->addWidget(levels);

    chk_adapt = new QCheckBox(tr("&Adapt to my voice from the commands I say (from the next "
                                 "start)"),
                              this);
    chk_adapt->setObjectName(QStringLiteral("chk_adapt"));
    chk_adapt->setAccessibleName(tr("Adapt to my voice, from the next start"));
    layout->addWidget(chk_adapt);
    chk_partial = new QCheckBox(tr("Take phrases that only &begin like a command for talk (fewer "
                                   "false commands, a few more missed; from the next start)"),
                                this);
    chk_partial->setObjectName(QStringLiteral("chk_partial"));
    chk_partial->setAccessibleName(
        tr("Take phrases that only begin like a command for talk, from the next start"));
    layout->addWidget(chk_partial);

    auto* buttons = new QHBoxLayout;
    cmd_defaults = new QPushButton(tr("Restore &defaults"), this);
    cmd_defaults->setObjectName(QStringLiteral("cmd_defaults"));
    cmd_defaults->setAccessibleName(tr("Restore defaults"));
    cmd_ok = new QPushButton(tr("OK"), this);
    cmd_ok->setObjectName(QStringLiteral("cmd_ok"));
    cmd_ok->setAccessibleName(tr("OK"));
    cmd_ok->setDefault(true);
    cmd_cancel = new QPushButton(tr("Cancel"), this);
    cmd_cancel->setObjectName(QStringLiteral("cmd_cancel"));
    cmd_cancel->setAccessibleName(tr("Cancel"));
    buttons->addWidget(cmd_defaults);
    buttons->addStretch(1);
    buttons->addWidget(cmd_ok);
    buttons->addWidget(cmd_cancel);
    layout->addLayout(buttons);
    connect(cmd_defaults, &QPushButton::clicked, this, [this] { cmd_defaults_Click(); });
    connect(cmd_ok, &QPushButton::clicked, this, [this] { cmd_ok_Click(); });
    connect(cmd_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // This comes last because showProfile writes to the settings controls and needs them all
    // built. The messages read() leaves in problems are gathered into one warning, one to a line,
    // and do not keep the dialog from opening.
    std::vector<std::string> problems;
    showProfile(SpeechProfile::read(settings_, problems));
    if (!problems.empty()) {
        std::string text =
            "Some speech settings could not be used; the dialog shows the "
            "defaults in their place:";
        for (const std::string& problem : problems) {
            text += "\r\n" + problem;
        }
        dialogs_.showMessage(text, title.toStdString(), MessageIcon::Warning, MessageButtons::Ok);
    }
}

SpeechProfile frm_recoprofile::shownProfile() const {
    SpeechProfile profile;
    // Taken from the field and not from the slider, so a level of -12.4 that was read from the
    // file and not touched goes back as -12.4, while the slider stands at -12.
    profile.rejectBelow = rejectBelow_;
    profile.confidenceLowBelow = txt_confidenceLow->value();
    profile.confidenceHighFrom = txt_confidenceHigh->value();
    profile.shortSilenceMs = txt_shortSilence->value();
    profile.longSilenceMs = txt_longSilence->value();
    profile.adaptToSpeaker = chk_adapt->isChecked();
    profile.rejectPartialCommands = chk_partial->isChecked();
    // Spaces around the name are dropped, so a field holding only spaces counts as empty.
    profile.captureDevice = txt_device->text().trimmed().toStdString();
    return profile;
}

void frm_recoprofile::showProfile(const SpeechProfile& profile) {
    {
        // Without the blocker setValue would run the valueChanged handler, which would put the
        // rounded level in rejectBelow_ and in the label before the exact one follows below. The
        // inner braces end the silence right after the slider is set, so that moves by the user
        // are heard again.
        const QSignalBlocker quiet(sld_reject);
        // lround goes to the nearest whole level, halves away from zero: -12.4 gives -12 and -12.5
        // gives -13. A level outside the slider's range is shown at the nearer end.
        sld_reject->setValue(static_cast<int>(std::lround(profile.rejectBelow)));
    }
    rejectBelow_ = profile.rejectBelow;
    updateRejectEffect();
    txt_confidenceLow->setValue(profile.confidenceLowBelow);
    txt_confidenceHigh->setValue(profile.confidenceHighFrom);
    txt_shortSilence->setValue(profile.shortSilenceMs);
    txt_longSilence->setValue(profile.longSilenceMs);
    chk_adapt->setChecked(profile.adaptToSpeaker);
    chk_partial->setChecked(profile.rejectPartialCommands);
    txt_device->setText(QString::fromStdString(profile.captureDevice));
}

void frm_recoprofile::updateRejectEffect() {
    lbl_rejectEffect->setText(tr("Level %1: %2")
                                  .arg(rejectBelow_)
                                  .arg(QString::fromStdString(rejectionEffect(rejectBelow_))));
}

void frm_recoprofile::cmd_defaults_Click() {
    // A default-built SpeechProfile supplies the values, the microphone name included, so a name
    // typed in the field is replaced too.
    showProfile(SpeechProfile{});
}

void frm_recoprofile::cmd_ok_Click() {
    const SpeechProfile profile = shownProfile();
    const std::string title = windowTitle().toStdString();
    // problem() hands back the words to show, and an empty string means the profile can be used.
    // Nothing has been written at this point, so the user can correct the controls and press OK
    // again.
    if (const std::string problem = profile.problem(); !problem.empty()) {
        dialogs_.showMessage(problem, title, MessageIcon::Exclamation, MessageButtons::Ok);
        return;
    }
    // A false result can mean that some of the settings did reach the file. The engine is not told
    // in that case, and the dialog keeps the values so that OK can be tried again.
    if (!profile.write(settings_)) {
        dialogs_.showMessage(
            "The speech settings could not all be written to the settings file; "
            "the engine goes on with the settings it has.",
            title, MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    // Only after a complete write: the call carries no profile, so it can tell the engine no more
    // than that the stored settings have changed.
    engine_.speechSettingsChanged();
    accept();
}

}  // namespace kelvora
