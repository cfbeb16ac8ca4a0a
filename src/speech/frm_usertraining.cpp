/*
 * Runs a voice training dialog: the user records phrases one at a time, and the engine then adapts
 * itself to them. prompts_ and recorded_ run in parallel, with current_ as the place in both;
 * current_ equal to their size means the end of the list. Samples arrive through captureReport,
 * gather in take_ while recording_ is set, and move to recorded_ in stopRecording. Training runs
 * on trainer_ with its own copy of the recordings, and the outcome comes back to the GUI thread in
 * trainingDone. showPrompt derives the buttons from this state, so a change to it must be followed
 * by a call.
 */
#include "speech/frm_usertraining.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/Dialogs.h"
#include "speech/VoicePrompts.h"

namespace kelvora {

namespace {

/// Quiet kept before and after the speech of a take is what the user leaves; a take shorter
/// than this holds no prompt.
constexpr std::size_t kShortestTake = 16000 / 4;

}  // namespace

frm_usertraining::frm_usertraining(Dialogs& dialogs, EngineDialogHost& engine, QWidget* owner,
                                   const QString& title)
    : QDialog(owner), dialogs_(dialogs), engine_(engine), title_(title) {
    setObjectName(QStringLiteral("frm_usertraining"));
    setWindowTitle(title);
    setAccessibleName(tr("Voice training"));
    setModal(true);
    prompts_ = engine_.voiceTrainingPrompts();
    recorded_.resize(prompts_.size());
    // Done before the widgets are built, because it can lengthen or shorten the prompt list and
    // bar_progress takes its range from the final size.
    loadSavedRecordings(engine_.savedVoiceRecordings());

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Read each phrase aloud as you would say a command: press "
                                "Record, say it, press Stop. The engine learns your voice from "
                                "the phrases and checks itself on some it did not learn from."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    lbl_prompt = new QLabel(this);
    lbl_prompt->setObjectName(QStringLiteral("lbl_prompt"));
    QFont big = lbl_prompt->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    lbl_prompt->setFont(big);
    layout->addWidget(lbl_prompt);
    bar_level = new QProgressBar(this);
    bar_level->setObjectName(QStringLiteral("bar_level"));
    bar_level->setRange(0, 600);
    bar_level->setTextVisible(false);
    bar_level->setAccessibleName(tr("Input level"));
    layout->addWidget(bar_level);
    bar_progress = new QProgressBar(this);
    bar_progress->setObjectName(QStringLiteral("bar_progress"));
    bar_progress->setRange(0, static_cast<int>(prompts_.size()));
    bar_progress->setFormat(tr("%v of %m phrases recorded"));
    bar_progress->setAccessibleName(tr("Phrases recorded"));
    layout->addWidget(bar_progress);
    lbl_status = new QLabel(this);
    lbl_status->setObjectName(QStringLiteral("lbl_status"));
    lbl_status->setWordWrap(true);
    layout->addWidget(lbl_status);

    auto* recordRow = new QHBoxLayout;
    cmd_back = new QPushButton(tr("&Back"), this);
    cmd_back->setObjectName(QStringLiteral("cmd_back"));
    cmd_back->setAccessibleName(tr("Previous phrase"));
    cmd_record = new QPushButton(tr("&Record"), this);
    cmd_record->setObjectName(QStringLiteral("cmd_record"));
    cmd_record->setAccessibleName(tr("Record the phrase"));
    cmd_skip = new QPushButton(tr("&Skip"), this);
    cmd_skip->setObjectName(QStringLiteral("cmd_skip"));
    cmd_skip->setAccessibleName(tr("Skip the phrase"));
    recordRow->addWidget(cmd_back);
    recordRow->addWidget(cmd_record, 1);
    recordRow->addWidget(cmd_skip);
    layout->addLayout(recordRow);

    lbl_result = new QLabel(this);
    lbl_result->setObjectName(QStringLiteral("lbl_result"));
    lbl_result->setWordWrap(true);
    layout->addWidget(lbl_result);
    auto* buttons = new QHBoxLayout;
    cmd_train = new QPushButton(tr("&Adapt to my voice"), this);
    cmd_train->setObjectName(QStringLiteral("cmd_train"));
    cmd_train->setAccessibleName(tr("Adapt to my voice"));
    cmd_forget = new QPushButton(tr("&Forget my voice"), this);
    cmd_forget->setObjectName(QStringLiteral("cmd_forget"));
    cmd_forget->setAccessibleName(tr("Forget my voice"));
    cmd_close = new QPushButton(tr("Close"), this);
    cmd_close->setObjectName(QStringLiteral("cmd_close"));
    cmd_close->setAccessibleName(tr("Close"));
    buttons->addWidget(cmd_train);
    buttons->addWidget(cmd_forget);
    buttons->addStretch(1);
    buttons->addWidget(cmd_close);
    layout->addLayout(buttons);

    connect(cmd_back, &QPushButton::clicked, this, [this] { cmd_back_Click(); });
    connect(cmd_record, &QPushButton::clicked, this, [this] { cmd_record_Click(); });
    connect(cmd_skip, &QPushButton::clicked, this, [this] { cmd_skip_Click(); });
    connect(cmd_train, &QPushButton::clicked, this, [this] { cmd_train_Click(); });
    connect(cmd_forget, &QPushButton::clicked, this, [this] { cmd_forget_Click(); });
    connect(cmd_close, &QPushButton::clicked, this, [this] {
        if (!training_) {
            accept();
        }
    });

    // The callback holds a bare this, so the destructor has to take it back. It is set only now
    // because captureReport writes to lbl_status and bar_level, which must exist.
    engine_.watchCapture([this](const CaptureReport& report) { captureReport(report); });
    showPrompt();
    const auto loaded = static_cast<int>(std::count_if(
        recorded_.begin(), recorded_.end(), [](const auto& r) { return r.has_value(); }));
    if (loaded > 0) {
        lbl_status->setText(
            (loaded == 1
                 ? tr("1 phrase recorded in an earlier training is loaded")
                 : tr("%1 phrases recorded in an earlier training are loaded").arg(loaded)) +
            tr(": record new ones or record them again, then adapt again."));
    }
}

frm_usertraining::~frm_usertraining() {
    // A joinable thread here means trainingDone has not run, since that joins it; so the busy
    // cursor is still set and has to be taken back. The join is needed because the worker uses
    // this dialog and engine_, and because destroying a joinable std::thread ends the program.
    if (trainer_.joinable()) {
        trainer_.join();
        QApplication::restoreOverrideCursor();
    }
    engine_.watchCapture({});
}

// Puts each saved recording at the first prompt with the same text that has none yet, or adds a
// prompt for it at the end. With prompts A and B and saved recordings A, A and C, the list becomes
// A, B, A, C with only B still to record. Recordings without audio are passed over.
void frm_usertraining::loadSavedRecordings(std::vector<PromptRecording> saved) {
    for (PromptRecording& recording : saved) {
        if (recording.audio.empty()) {
            continue;
        }
        std::size_t at = 0;
        while (at < prompts_.size() && (prompts_[at] != recording.text || recorded_[at])) {
            ++at;
        }
        if (at == prompts_.size()) {
            prompts_.push_back(std::move(recording.text));
            recorded_.emplace_back();
        }
        recorded_[at] = std::move(recording.audio);
    }
    // Too many: prompts not recorded give way from the end, then the last recordings.
    for (std::size_t at = prompts_.size(); at-- > 0 && prompts_.size() > kMaxPrompts;) {
        // Going backwards keeps the lower indexes valid after an erase. If the limit were 3, five
        // prompts with the second and fourth not recorded would lose the fourth, then the second,
        // and the loop would stop with the three recorded ones.
        if (!recorded_[at]) {
            prompts_.erase(prompts_.begin() + static_cast<std::ptrdiff_t>(at));
            recorded_.erase(recorded_.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    if (prompts_.size() > kMaxPrompts) {
        prompts_.resize(kMaxPrompts);
        recorded_.resize(kMaxPrompts);
    }
    // Start at the first prompt still to record.
    current_ = 0;
    while (current_ < prompts_.size() && recorded_[current_]) {
        ++current_;
    }
    if (current_ == prompts_.size()) {
        current_ = 0;
    }
}

// Escape comes here and is ignored while training runs, as are the window's close button in
// closeEvent and the Close button, so the dialog is still open when the outcome arrives.
void frm_usertraining::reject() {
    if (!training_) {
        QDialog::reject();
    }
}

void frm_usertraining::closeEvent(QCloseEvent* event) {
    if (training_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

std::vector<PromptRecording> frm_usertraining::recordings() const {
    std::vector<PromptRecording> made;
    for (std::size_t i = 0; i < prompts_.size(); ++i) {
        if (recorded_[i]) {
            made.push_back({prompts_[i], *recorded_[i]});
        }
    }
    return made;
}

void frm_usertraining::showPrompt() {
    const auto done = static_cast<int>(std::count_if(recorded_.begin(), recorded_.end(),
                                                     [](const auto& r) { return r.has_value(); }));
    bar_progress->setValue(done);
    const bool atEnd = current_ >= prompts_.size();
    if (atEnd) {
        lbl_prompt->setText(tr("All phrases done."));
    } else {
        lbl_prompt->setText(tr("Say: %1").arg(QString::fromStdString(prompts_[current_])));
    }
    lbl_prompt->setAccessibleName(lbl_prompt->text());
    // Recording comes first in the choice, since the same button must stop a take even when the
    // phrase already has a recording. The size test keeps recorded_ from being read past its end
    // when current_ stands there.
    cmd_record->setText(recording_                                           ? tr("S&top")
                        : recorded_.size() > current_ && recorded_[current_] ? tr("&Record again")
                                                                             : tr("&Record"));
    cmd_record->setEnabled(!training_ && (!atEnd || recording_));
    cmd_skip->setEnabled(!training_ && !atEnd && !recording_);
    cmd_back->setEnabled(!training_ && current_ > 0 && !recording_);
    cmd_train->setEnabled(!training_ && !recording_ &&
                          static_cast<std::size_t>(done) >= kMinRecordings);
    cmd_forget->setEnabled(!training_ && !recording_ && engine_.hasVoiceProfile());
    cmd_close->setEnabled(!training_);
    // A caller with its own message for lbl_status has to write it after this call, unless
    // recording is on or enough phrases are recorded; otherwise this text replaces it.
    if (!recording_ && static_cast<std::size_t>(done) < kMinRecordings) {
        lbl_status->setText(
            tr("Record at least %1 phrases to adapt (%2 so far).").arg(kMinRecordings).arg(done));
    }
}

void frm_usertraining::cmd_record_Click() {
    if (recording_) {
        stopRecording();
        return;
    }
    if (current_ >= prompts_.size()) {
        return;
    }
    recording_ = true;
    take_.clear();
    lbl_status->setText(tr("Recording... say the phrase, then press Stop."));
    showPrompt();
}

void frm_usertraining::stopRecording() {
    recording_ = false;
    // A take of fewer than 4000 samples (16000 / 4) is refused, and an earlier recording of the
    // phrase stays as it was. The message follows showPrompt, which could replace it.
    if (take_.size() < kShortestTake) {
        showPrompt();
        lbl_status->setText(
            tr("Nothing was recorded (is the microphone working?); press Record "
               "to try again."));
        return;
    }
    // current_ is still the prompt the take was begun on and lies inside the list: recording
    // starts only there, and Skip and Back do nothing while it is on.
    recorded_[current_] = std::move(take_);
    take_.clear();
    lbl_status->clear();
    // On to the next prompt still to read (those of an earlier training are read already).
    do {
        // At least one step is taken. With phrases 0, 1 and 3 recorded, finishing 2 passes over 3
        // and stops at 4; a phrase skipped earlier is not returned to and is reached with Back.
        ++current_;
    } while (current_ < prompts_.size() && recorded_[current_]);
    showPrompt();
}

void frm_usertraining::cmd_skip_Click() {
    if (!recording_ && current_ < prompts_.size()) {
        ++current_;
        showPrompt();
    }
}

void frm_usertraining::cmd_back_Click() {
    if (!recording_ && current_ > 0) {
        --current_;
        showPrompt();
    }
}

// Touches widgets and take_ with no lock, so it has to be called on the GUI thread. A report
// without sound leaves a running take open and merely adds nothing to it.
void frm_usertraining::captureReport(const CaptureReport& report) {
    if (!report.available) {
        lbl_status->setText(
            tr("No sound from the microphone: %1").arg(QString::fromStdString(report.message)));
        bar_level->setValue(0);
        return;
    }
    double loudest = -120;
    for (const AudioLevel& block : report.blocks) {
        loudest = std::max(loudest, block.rmsDbfs);
    }
    // The loudest block is limited to -60 to 0 dBFS, then counted in tenths from the bottom: -23.4
    // becomes -234, plus 600 gives 366. A report with no blocks keeps the start value of -120 and
    // shows 0.
    bar_level->setValue(static_cast<int>(std::lround(std::clamp(loudest, -60.0, 0.0) * 10)) + 600);
    if (recording_) {
        take_.insert(take_.end(), report.samples.begin(), report.samples.end());
    }
}

void frm_usertraining::cmd_train_Click() {
    if (training_ || recording_) {
        return;
    }
    if (trainer_.joinable()) {
        trainer_.join();  // the last training, already done
    }
    training_ = true;
    lbl_result->setText(tr("Adapting to your voice... (this takes a few seconds)"));
    showPrompt();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The recordings are copied on the GUI thread, before the worker starts, so the worker does
    // not read recorded_. The outcome is queued to the dialog's thread because widgets may be used
    // only there.
    trainer_ = std::thread([this, made = recordings()] {
        const VoiceTrainingOutcome outcome = engine_.trainVoice(made);
        // Dropped if the dialog is gone by then (its destructor waits for this thread).
        QMetaObject::invokeMethod(
            this, [this, outcome] { trainingDone(outcome); }, Qt::QueuedConnection);
    });
}

void frm_usertraining::trainingDone(const VoiceTrainingOutcome& outcome) {
    QApplication::restoreOverrideCursor();
    // The worker's last act was to queue this call, so the join returns almost at once. It also
    // leaves trainer_ not joinable, which the destructor takes as the sign that the cursor is
    // restored.
    trainer_.join();
    training_ = false;
    // With no phrase held back there is no check to report, and the outcome is shown as a failure.
    // Returning here also keeps percent from dividing by zero.
    if (outcome.heldBack == 0) {
        lbl_result->clear();
        dialogs_.showMessage("The engine could not adapt to your voice: " + outcome.error,
                             title_.toStdString(), MessageIcon::Error, MessageButtons::Ok);
        showPrompt();
        return;
    }
    const auto percent = [&outcome](int right) {
        // 100.0 keeps the division from dropping the fraction: 7 right of 9 is 77.8 and shows as
        // 78.
        return static_cast<int>(std::lround(100.0 * right / outcome.heldBack));
    };
    QString text = tr("Phrases kept back to check: %1. Recognised before: %2 (%3 %), after: %4 "
                      "(%5 %).")
                       .arg(outcome.heldBack)
                       .arg(outcome.rightBefore)
                       .arg(percent(outcome.rightBefore))
                       .arg(outcome.rightAfter)
                       .arg(percent(outcome.rightAfter));
    if (!outcome.trained) {
        text +=
            tr(" The profile could not be saved: %1").arg(QString::fromStdString(outcome.error));
    } else if (outcome.kept) {
        text += outcome.modelAdapted
                    ? tr(" The adaptation, the acoustic model's included, is saved in your voice "
                         "profile.")
                    : tr(" The adaptation is saved in your voice profile.");
    } else {
        text += tr(" The adaptation did not help and was not kept.");
    }
    if (outcome.trained && !outcome.note.empty()) {
        // Why a part of the adaptation was left out ("the acoustic model was not adapted: ...").
        QString note = QString::fromStdString(outcome.note);
        note[0] = note[0].toUpper();
        text += QLatin1Char(' ') + note + QLatin1Char('.');
    }
    lbl_result->setText(text);
    showPrompt();
}

void frm_usertraining::cmd_forget_Click() {
    // Any answer but Yes leaves the profile alone. The phrases recorded in this dialog are not
    // touched either way and can be used to adapt again.
    if (dialogs_.showMessage("Forget your voice? The engine's voice profile and what it learnt "
                             "of your voice are removed.",
                             title_.toStdString(), MessageIcon::Question,
                             MessageButtons::YesNo) != MessageAnswer::Yes) {
        return;
    }
    std::string error;
    if (!engine_.forgetVoice(error)) {
        dialogs_.showMessage("Your voice could not be forgotten: " + error, title_.toStdString(),
                             MessageIcon::Error, MessageButtons::Ok);
    } else {
        lbl_result->setText(tr("Your voice profile is removed."));
    }
    // Asks the engine again whether a profile exists, so the Forget button is disabled once there
    // is none.
    showPrompt();
}

}  // namespace kelvora
