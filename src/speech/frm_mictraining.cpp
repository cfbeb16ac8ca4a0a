/*
 * Builds the microphone dialog and runs it from two inputs: capture reports pushed in by the
 * engine and a timer that ticks four times a second. A report drives the meter and, while a check
 * is under way, feeds its blocks first to the quiet statistics and then to the speech statistics,
 * which are judged together at the end. The timer covers what reports cannot tell by themselves, a
 * source that has stopped reporting or delivers silence. Choosing a source stores its name before
 * the engine is told to read its settings again. The entries of the combo box and of sources_ must
 * stay in the same order, since a choice is looked up by index.
 */
#include "speech/frm_mictraining.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"

namespace kelvora {

namespace {

// The same three names read the stored device on a refresh and write it on a choice. A missing or
// empty value selects the first entry, the server's default source.
constexpr char kApplication[] = "KELVORA";
constexpr char kSection[] = "speech";
constexpr char kDeviceKey[] = "capture-device";
/// Without a report for this long, the source is taken to deliver nothing.
constexpr int kNoAudioMs = 1500;
/// Below this level for this long, the source is taken to deliver silence.
constexpr double kSilentDbfs = -90;
constexpr int kSilentMs = 1500;
/// How long the clip mark stays lit after a clipped block.
constexpr int kClipHoldMs = 1000;
/// Samples in a block of the engine's capture reports (10 ms).
constexpr std::size_t kBlockSamples = 160;

// Maps a level to the bar's scale in tenths of a decibel above the floor. With the floor at -60,
// -23.4 dBFS gives -234 + 600 = 366; anything at or below -60 gives 0, and anything above 0 dBFS
// gives 600.
int meterValue(double dbfs) {
    return static_cast<int>(
               std::lround(std::clamp(dbfs, double(frm_mictraining::kMeterFloorDbfs), 0.0) * 10)) -
           frm_mictraining::kMeterFloorDbfs * 10;
}

QProgressBar* meterBar(QWidget* parent, const QString& name) {
    auto* bar = new QProgressBar(parent);
    // Must match meterValue, whose results run from 0 to 600.
    bar->setRange(0, -frm_mictraining::kMeterFloorDbfs * 10);
    bar->setTextVisible(false);
    bar->setAccessibleName(name);
    return bar;
}

}  // namespace

frm_mictraining::frm_mictraining(SettingsStore& settings, Dialogs& dialogs,
                                 EngineDialogHost& engine, QWidget* owner, const QString& title)
    : QDialog(owner), settings_(settings), dialogs_(dialogs), engine_(engine), title_(title) {
    setObjectName(QStringLiteral("frm_mictraining"));
    setWindowTitle(title);
    setAccessibleName(tr("Microphone set-up"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    cmb_source = new QComboBox(this);
    cmb_source->setObjectName(QStringLiteral("cmb_source"));
    cmb_source->setAccessibleName(tr("Microphone"));
    lbl_source = new QLabel(tr("&Microphone:"), this);
    lbl_source->setBuddy(cmb_source);
    cmd_refresh = new QPushButton(tr("&Refresh"), this);
    cmd_refresh->setObjectName(QStringLiteral("cmd_refresh"));
    cmd_refresh->setAccessibleName(tr("Refresh the list of microphones"));
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(lbl_source);
    sourceRow->addWidget(cmb_source, 1);
    sourceRow->addWidget(cmd_refresh);
    layout->addLayout(sourceRow);

    lbl_status = new QLabel(this);
    lbl_status->setObjectName(QStringLiteral("lbl_status"));
    lbl_status->setWordWrap(true);
    layout->addWidget(lbl_status);

    bar_peak = meterBar(this, tr("Peak level"));
    bar_peak->setObjectName(QStringLiteral("bar_peak"));
    bar_rms = meterBar(this, tr("Average level"));
    bar_rms->setObjectName(QStringLiteral("bar_rms"));
    lbl_clip = new QLabel(tr("CLIP"), this);
    lbl_clip->setObjectName(QStringLiteral("lbl_clip"));
    lbl_clip->setAccessibleName(tr("Clipping"));
    lbl_clip->setEnabled(false);
    // The mark is red only while the label is enabled, so captureReport lights it and puts it out
    // through setEnabled.
    lbl_clip->setStyleSheet(QStringLiteral("QLabel:enabled { color: white; background: red; }"));
    auto* meterGrid = new QGridLayout;
    meterGrid->addWidget(new QLabel(tr("Peak"), this), 0, 0);
    meterGrid->addWidget(bar_peak, 0, 1);
    meterGrid->addWidget(lbl_clip, 0, 2);
    meterGrid->addWidget(new QLabel(tr("Average"), this), 1, 0);
    meterGrid->addWidget(bar_rms, 1, 1);
    meterGrid->setColumnStretch(1, 1);
    layout->addLayout(meterGrid);
    lbl_levels = new QLabel(this);
    lbl_levels->setObjectName(QStringLiteral("lbl_levels"));
    layout->addWidget(lbl_levels);

    cmd_check = new QPushButton(tr("&Check the microphone"), this);
    cmd_check->setObjectName(QStringLiteral("cmd_check"));
    cmd_check->setAccessibleName(tr("Check the microphone"));
    layout->addWidget(cmd_check);
    lbl_step = new QLabel(
        tr("The check listens to the room for two seconds while you stay quiet, then to you "
           "saying a sentence."),
        this);
    lbl_step->setObjectName(QStringLiteral("lbl_step"));
    lbl_step->setWordWrap(true);
    layout->addWidget(lbl_step);
    lbl_result = new QLabel(this);
    lbl_result->setObjectName(QStringLiteral("lbl_result"));
    lbl_result->setWordWrap(true);
    layout->addWidget(lbl_result);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cmd_close = new QPushButton(tr("Close"), this);
    cmd_close->setObjectName(QStringLiteral("cmd_close"));
    cmd_close->setAccessibleName(tr("Close"));
    buttons->addWidget(cmd_close);
    layout->addLayout(buttons);

    connect(cmd_refresh, &QPushButton::clicked, this, [this] { cmd_refresh_Click(); });
    connect(cmd_check, &QPushButton::clicked, this, [this] { cmd_check_Click(); });
    connect(cmd_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmb_source, &QComboBox::currentIndexChanged, this,
            [this](int index) { sourceChosen(index); });

    // Set before the list is read, so that a failure to find a server or a source replaces this
    // text.
    setStatus(tr("Waiting for sound from the microphone..."));
    // Both clocks have to run before the first tick, because the elapsed time of a timer never
    // started is undefined.
    sinceReport_.start();
    sinceSound_.start();
    cmd_refresh_Click();
    // Registered last, once every widget a report writes to exists.
    engine_.watchCapture([this](const CaptureReport& report) { captureReport(report); });
    connect(&watchdog_, &QTimer::timeout, this, [this] { watchdog(); });
    watchdog_.start(250);
}

frm_mictraining::~frm_mictraining() {
    // The registered callback holds this object's address, so it is replaced by an empty one while
    // the members still exist.
    engine_.watchCapture({});
}

void frm_mictraining::setStatus(const QString& text) {
    lbl_status->setText(text);
}

void frm_mictraining::cmd_refresh_Click() {
    std::string error;
    std::vector<CaptureSourceInfo> found;
    const bool listed = engine_.captureSources(found, error);
    // Monitors of outputs hear what the computer plays, not the user.
    std::erase_if(found, [](const CaptureSourceInfo& source) { return source.isMonitor; });
    const std::string stored =
        settings_.GetSetting(kApplication, kSection, kDeviceKey).value_or(std::string());
    // Clearing, filling and selecting all change the combo box's index. The flag makes
    // sourceChosen ignore those signals, so a refresh never stores a device or restarts the
    // capture.
    listing_ = true;
    cmb_source->clear();
    sources_.clear();
    QString defaultName;
    for (const CaptureSourceInfo& source : found) {
        if (source.isDefault) {
            defaultName = QString::fromStdString(source.description);
        }
    }
    // The first entry follows whatever the sound server's default is.
    sources_.push_back({"", "", true, false});
    cmb_source->addItem(defaultName.isEmpty()
                            ? tr("The sound server's default source")
                            : tr("The sound server's default source (now: %1)").arg(defaultName));
    // Index 0 is the default entry, so 0 after the loop also means that the stored device was not
    // found.
    int chosen = 0;
    for (const CaptureSourceInfo& source : found) {
        QString text = QString::fromStdString(source.description);
        if (source.isDefault) {
            text += tr(" - default");
        }
        text += QStringLiteral(" [%1]").arg(QString::fromStdString(source.name));
        cmb_source->addItem(text);
        sources_.push_back(source);
        if (!stored.empty() && source.name == stored) {
            chosen = cmb_source->count() - 1;
        }
    }
    if (!stored.empty() && chosen == 0) {
        // The stored device is not there now (unplugged): keep it, and say so.
        sources_.push_back({stored, stored, false, false});
        cmb_source->addItem(tr("%1 (not present now)").arg(QString::fromStdString(stored)));
        chosen = cmb_source->count() - 1;
    }
    cmb_source->setCurrentIndex(chosen);
    listing_ = false;
    if (!listed) {
        setStatus(tr("No sound server: %1. Start PulseAudio or PipeWire, then press Refresh.")
                      .arg(QString::fromStdString(error)));
    } else if (found.empty()) {
        // The monitors are already removed here, so a server that offers nothing else also counts
        // as having no microphone.
        setStatus(
            tr("The sound server has no microphone (no capture source). Plug one in, then "
               "press Refresh."));
    }
}

void frm_mictraining::sourceChosen(int index) {
    // An emptied combo box reports index -1, which must not reach the lookup.
    if (listing_ || index < 0 || static_cast<std::size_t>(index) >= sources_.size()) {
        return;
    }
    const std::string& name = sources_[static_cast<std::size_t>(index)].name;
    if (!settings_.SaveSetting(kApplication, kSection, kDeviceKey, name)) {
        dialogs_.showMessage(
            "The microphone could not be stored in the settings file; the engine goes on with "
            "the one it has.",
            title_.toStdString(), MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    // Reached only after the setting is stored; on a failed save the engine is not told of a
    // change.
    engine_.speechSettingsChanged();
    setStatus(tr("Switching to the chosen microphone..."));
    // Keeps the watchdog from overwriting the switching text, and makes the next good report set
    // the status anew.
    available_ = false;
    // Time the previous source spent silent must not count against the new one.
    sinceReport_.restart();
    sinceSound_.restart();
}

// Writes to widgets, so it has to be called on the user-interface thread.
void frm_mictraining::captureReport(const CaptureReport& report) {
    ++reports_;
    sinceReport_.restart();
    // Leaves step_ and the collected blocks alone, so a check interrupted by a lost source carries
    // on from where it was.
    if (!report.available) {
        available_ = false;
        failure_ = QString::fromStdString(report.message);
        setStatus(tr("No sound from the microphone: %1. The dialog goes on when it comes back.")
                      .arg(failure_));
        bar_peak->setValue(0);
        bar_rms->setValue(0);
        return;
    }
    // The status is rewritten only on a return or a changed warning; otherwise the watchdog keeps
    // it up to date.
    if (!available_ || report.warning != warning_) {
        available_ = true;
        warning_ = report.warning;
        setStatus(listening());
    }
    AudioLevel shown;
    double energy = 0;
    for (const AudioLevel& block : report.blocks) {
        shown.peakDbfs = std::max(shown.peakDbfs, block.peakDbfs);
        // Averages power, not decibels. Blocks at -20 and -40 dBFS give (0.01 + 0.0001) / 2 =
        // 0.00505, about -23 dBFS, where a plain mean would say -30.
        energy += std::pow(10.0, block.rmsDbfs / 10.0);
        shown.clipped = shown.clipped || block.clipped;
        if (block.peakDbfs >= kSilentDbfs) {
            sinceSound_.restart();
        }
        // The step changes only after the loop, so surplus blocks are dropped. With 195 quiet
        // blocks held, a report of 10 adds five, and speech starts with the next report.
        if (step_ == Step::Quiet && quiet_.blocks() < static_cast<std::size_t>(kQuietBlocks)) {
            quiet_.add(block, kBlockSamples);
        } else if (step_ == Step::Speech &&
                   speech_.blocks() < static_cast<std::size_t>(kSpeechBlocks)) {
            speech_.add(block, kBlockSamples);
        }
    }
    // No blocks would mean dividing zero by zero. The 1e-12 minimum keeps the logarithm finite, at
    // -120 dBFS.
    if (!report.blocks.empty()) {
        shown.rmsDbfs =
            10.0 * std::log10(std::max(energy / static_cast<double>(report.blocks.size()), 1e-12));
    }
    bar_peak->setValue(meterValue(shown.peakDbfs));
    bar_rms->setValue(meterValue(shown.rmsDbfs));
    if (shown.clipped) {
        sinceClip_.start();
    }
    // The timer is invalid until the first clip. The mark is updated only here, so it goes out
    // with the first report after the hold time.
    lbl_clip->setEnabled(sinceClip_.isValid() && sinceClip_.elapsed() < kClipHoldMs);
    lbl_levels->setText(tr("Peak %1 dBFS, average %2 dBFS")
                            .arg(shown.peakDbfs, 0, 'f', 0)
                            .arg(shown.rmsDbfs, 0, 'f', 0));
    bar_peak->setAccessibleDescription(lbl_levels->text());

    if (step_ == Step::Quiet && quiet_.blocks() >= static_cast<std::size_t>(kQuietBlocks)) {
        step_ = Step::Speech;
        lbl_step->setText(tr("Step 2 of 2 - say: \"%1\"").arg(kSampleSentence));
    } else if (step_ == Step::Speech &&
               speech_.blocks() >= static_cast<std::size_t>(kSpeechBlocks)) {
        step_ = Step::Idle;
        result_ = judgeMicrophone(quiet_, speech_);
        hasResult_ = true;
        lbl_step->setText(tr("Check done."));
        // Speech at least 6 dB over the room is taken for the voice being heard.
        const bool voiceHeard = result_.verdict != MicVerdict::Silent && result_.snrDb >= 6;
        // Figures are rounded for display only: a ratio of 5.6 dB prints as 6 and still counts as
        // not heard. The advice is inserted last, so a percent sign and digit in it would not be
        // taken for a placeholder.
        lbl_result->setText(
            tr("Background %1 dBFS, speech %2 dBFS: signal-to-noise %3 dB. %4 %5")
                .arg(result_.noiseDbfs, 0, 'f', 0)
                .arg(result_.speechDbfs, 0, 'f', 0)
                .arg(result_.snrDb, 0, 'f', 0)
                .arg(voiceHeard ? tr("Your voice was heard.") : tr("Your voice was not heard."))
                .arg(QString::fromStdString(result_.advice)));
        cmd_check->setEnabled(true);
    }
}

void frm_mictraining::cmd_check_Click() {
    // Both sets start empty, so a call during a running check begins it again from step one.
    quiet_ = LevelStatistics();
    speech_ = LevelStatistics();
    // From here until the check ends, checkResult() returns null.
    hasResult_ = false;
    step_ = Step::Quiet;
    lbl_result->clear();
    lbl_step->setText(tr("Step 1 of 2 - stay quiet for two seconds..."));
    // Enabled again only when the speech step completes.
    cmd_check->setEnabled(false);
}

void frm_mictraining::watchdog() {
    // Leaves the failure or switching text standing until a report says the source is available.
    if (!available_) {
        return;
    }
    // Tested before silence: when reports stop, sinceSound_ runs out as well, and the silence
    // message would hide the real cause.
    if (sinceReport_.elapsed() > kNoAudioMs) {
        setStatus(
            tr("The microphone delivers no sound at all. Check that it is plugged in, or "
               "choose another."));
    } else if (sinceSound_.elapsed() > kSilentMs) {
        setStatus(
            tr("The microphone delivers silence: it may be muted or its input volume at "
               "zero."));
    } else {
        // Clears either message once sound is back; captureReport would not, since available_
        // stayed true throughout.
        setStatus(listening());
    }
}

QString frm_mictraining::listening() const {
    // A telephone-rate headset delivers sound, but not sound commands are recognised from.
    return warning_.empty() ? tr("Listening.")
                            : tr("Listening, but %1.").arg(QString::fromStdString(warning_));
}

}  // namespace kelvora
