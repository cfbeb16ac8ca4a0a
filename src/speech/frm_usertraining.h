#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/EngineDialogs.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kelvora {

class Dialogs;

/// The speech engine's voice training dialog ("UserTraining"). The user reads prompts aloud
/// (the open list's commands, else a fixed set): each is shown, recorded from the engine's own
/// capture with a level meter (Record, then Stop), may be recorded again or skipped; a progress
/// bar counts the prompts done. "Adapt to my voice" hands the recordings to the engine, which
/// adapts to the speaker, measures recognition on held-back prompts before and after, and keeps
/// the result in the user's voice profile; the dialog shows both figures. "Forget my voice"
/// removes the profile after asking.
///
/// The recordings of an earlier training are loaded with the prompts (a prompt already read
/// shows as recorded), so adapting again fits on them and on whatever is recorded now. The
/// engine adapts on a thread of the dialog's own; meanwhile the dialog stays responsive but
/// cannot be closed, and nothing else is asked of the engine.
class frm_usertraining : public QDialog {
    Q_OBJECT
public:
    frm_usertraining(Dialogs& dialogs, EngineDialogHost& engine, QWidget* owner,
                     const QString& title);
    ~frm_usertraining() override;

    /// Record / Stop: starts recording the prompt shown (again, if it was recorded), or ends
    /// the recording and moves on to the next prompt not yet recorded.
    void cmd_record_Click();
    /// Skip: the prompt shown stays unrecorded (or keeps its recording); the next is shown.
    void cmd_skip_Click();
    /// Back: the previous prompt, to record it again.
    void cmd_back_Click();
    void cmd_train_Click();
    void cmd_forget_Click();
    /// A report of the engine's capture (what the engine hands in, and what tests call).
    void captureReport(const CaptureReport& report);

    const std::vector<std::string>& prompts() const { return prompts_; }
    std::size_t currentPrompt() const { return current_; }
    /// Recordings made so far (and loaded from the profile), in prompt order.
    std::vector<PromptRecording> recordings() const;
    /// The engine is adapting to the recordings.
    bool training() const { return training_; }

    void reject() override;

    QLabel* lbl_prompt = nullptr;
    QProgressBar* bar_progress = nullptr;
    QProgressBar* bar_level = nullptr;
    QLabel* lbl_status = nullptr;
    QLabel* lbl_result = nullptr;
    QPushButton* cmd_back = nullptr;
    QPushButton* cmd_record = nullptr;
    QPushButton* cmd_skip = nullptr;
    QPushButton* cmd_train = nullptr;
    QPushButton* cmd_forget = nullptr;
    QPushButton* cmd_close = nullptr;

    /// Recordings the engine needs before it can adapt.
    static constexpr std::size_t kMinRecordings = 8;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showPrompt();
    void stopRecording();
    /// Puts the recordings of the voice profile beside the prompts: into the first prompt of
    /// the same text not recorded yet, else as a prompt of their own (at most kMaxPrompts, new
    /// prompts not yet recorded giving way first).
    void loadSavedRecordings(std::vector<PromptRecording> saved);
    void trainingDone(const VoiceTrainingOutcome& outcome);

    Dialogs& dialogs_;
    EngineDialogHost& engine_;
    QString title_;
    std::vector<std::string> prompts_;
    std::vector<std::optional<std::vector<std::int16_t>>> recorded_;
    std::size_t current_ = 0;
    bool recording_ = false;
    std::vector<std::int16_t> take_;
    bool training_ = false;
    std::thread trainer_;
};

}  // namespace kelvora
