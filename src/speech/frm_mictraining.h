#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <string>
#include <vector>

#include "platform/EngineDialogs.h"
#include "speech/MicCheck.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kelvora {

class Dialogs;
class SettingsStore;

/// The speech engine's microphone dialog ("MicTraining"): the sound server's capture sources to
/// choose from (stored as the capture-device setting, which the engine switches to between
/// utterances), a live level meter fed from the engine's own capture, and a two-step check
/// (stay quiet, then say a sentence) that ends in plain advice. A missing sound server, an
/// empty source list or a source that delivers silence is said in words, and the dialog goes
/// on when the source comes back.
class frm_mictraining : public QDialog {
    Q_OBJECT
public:
    static constexpr char kSampleSentence[] = "Open the map and take cover behind the wall";
    /// Length of the two steps of the check, in 10 ms blocks of captured audio.
    static constexpr int kQuietBlocks = 200;
    static constexpr int kSpeechBlocks = 400;
    /// Levels shown by the meter, in dBFS.
    static constexpr int kMeterFloorDbfs = -60;

    frm_mictraining(SettingsStore& settings, Dialogs& dialogs, EngineDialogHost& engine,
                    QWidget* owner, const QString& title);
    ~frm_mictraining() override;

    /// Reads the list of sources again.
    void cmd_refresh_Click();
    /// Starts the two-step check.
    void cmd_check_Click();
    /// A report of the engine's capture (what the engine hands in, and what tests call).
    void captureReport(const CaptureReport& report);

    QComboBox* cmb_source = nullptr;
    QLabel* lbl_source = nullptr;
    QLabel* lbl_status = nullptr;
    QProgressBar* bar_peak = nullptr;
    QProgressBar* bar_rms = nullptr;
    QLabel* lbl_levels = nullptr;
    QLabel* lbl_clip = nullptr;
    QLabel* lbl_step = nullptr;
    QLabel* lbl_result = nullptr;
    QPushButton* cmd_refresh = nullptr;
    QPushButton* cmd_check = nullptr;
    QPushButton* cmd_close = nullptr;

    /// Reports received (for tests: the meter's rate).
    int reports() const { return reports_; }
    /// The last check's result, once one ended.
    const MicCheckResult* checkResult() const { return hasResult_ ? &result_ : nullptr; }

private:
    enum class Step { Idle, Quiet, Speech };
    void sourceChosen(int index);
    void watchdog();
    /// "Listening.", with the source's warning when it has one.
    QString listening() const;
    void setStatus(const QString& text);

    SettingsStore& settings_;
    Dialogs& dialogs_;
    EngineDialogHost& engine_;
    QString title_;
    std::vector<CaptureSourceInfo> sources_;
    bool listing_ = false;
    int reports_ = 0;
    bool available_ = false;
    QString failure_;
    std::string warning_;  ///< what the source's last report warned of
    QElapsedTimer sinceReport_;
    QElapsedTimer sinceClip_;
    QElapsedTimer sinceSound_;
    QTimer watchdog_;
    Step step_ = Step::Idle;
    LevelStatistics quiet_;
    LevelStatistics speech_;
    MicCheckResult result_;
    bool hasResult_ = false;
};

}  // namespace kelvora
