#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>

#include "widgets/mdlProc.h"

class QLabel;

namespace kelvora {

class Dialogs;
class LiveButton;
class frm_main;

/// The first-run dialog: the start screen opens it, without waiting, the first time the program
/// runs on an account. It offers to set up the speech engine now (`cmd_setup`: the engine's
/// microphone, voice training and profile dialogs, then a word of thanks) or later (`cmd_skip`).
/// While it is open the start screen is disabled; however it closes, the start screen is
/// enabled again.
class frm_setup : public QDialog {
    Q_OBJECT
public:
    /// Placed 2700 twips right of and 2300 twips below the top-left of the start screen.
    static constexpr QPoint kPositionTwips{2700, 2300};
    static constexpr int kTwipsPerPixel = 15;

    static constexpr char kCompleteTitle[] = "SETUP COMPLETE";
    static constexpr char kCompleteText[] =
        "Thank you for taking the time to set up the Speech Recognition Engine. Should you ever "
        "need to access the Speech Recognition Engine configuration again, just click on the "
        "\"Speech Engine settings\" menu item at the main screen.";

    /// Runs the load event: disables `start` and takes the dialog's place.
    frm_setup(frm_main& start, Dialogs& dialogs, QWidget* mainFrame);
    ~frm_setup() override;

    /// Set up now: the engine's dialogs, owned by this dialog; unless the program is ending
    /// because there is no engine, "SETUP COMPLETE"; then back to the start screen.
    void cmd_setup_Click();
    /// Later: back to the start screen.
    void cmd_skip_Click();

    /// The dialog's own window handle, owner of the engine's dialogs.
    std::uintptr_t hWnd();

    QLabel* img_text = nullptr;
    LiveButton* cmd_setup = nullptr;
    LiveButton* cmd_skip = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    /// Every way out (the buttons, Escape, the window's close button, the program's end)
    /// comes through here or closeEvent.
    void done(int result) override;

private:
    void Form_Load();
    /// Enables the start screen again; notes that the dialog is closing.
    void leave();

    QPointer<frm_main> start_;
    Dialogs& dialogs_;
    mdlProc tracker;
    bool closed_ = false;
};

}  // namespace kelvora
