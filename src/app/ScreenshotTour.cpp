/*
 * Walks the running program through a fixed list of steps and writes pictures of its frame into a
 * folder. The constructor only fills the list; start() queues next(), which arms a timer for one
 * step, and that timer runs the step and calls next() again, so steps follow strictly one after
 * another. A step that opens a modal window blocks until the window closes, so its picture and its
 * closing are queued beforehand. A list that cannot be opened or a picture that cannot be written
 * makes the application exit with code 1.
 */
#include "app/ScreenshotTour.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/mdi_main.h"
#include "editor/OptionsPanel.h"
#include "editor/fra_main.h"
#include "widgets/LiveButton.h"

namespace kelvora {

namespace {

// The help of the options panel's confidence threshold button.
constexpr char kConfidenceHelpTitle[] = "What is \"use Confidence Threshold\"?";
constexpr char kConfidenceHelpText[] =
    "If checked, \"use Confidence Threshold\" will verify how certain the Speech Recognition "
    "Engine is that you said a command.\r\n\r\n"
    "If there is a reasonable degree of certainty, the command will be identified and all "
    "actions associated with it executed; otherwise it will be discarded.\r\n\r\n"
    "PROS: Using this will reduce false recognitions (commands being recognized when nothing "
    "is said).\r\n\r\n"
    "CONS: Depending on your pronunciation accuracy and engine training, genuine commands may "
    "not be recognized. Disable this option if you feel Kelvora! doesn 't respond to some "
    "commands you speak.";

// Long enough for slides, fades and the window system to settle.
constexpr int kSettleMs = 1200;

}  // namespace

ScreenshotTour::ScreenshotTour(mdi_main& frame, QString folder, QString listPath)
    : frame_(frame), folder_(std::move(folder)), listPath_(std::move(listPath)) {
    // Each wait counts from the return of the step before it: a click needs 0, and the picture
    // after it waits for the result to settle, 2 * 1200 = 2400 ms for the options panel.
    steps_ = {
        {kSettleMs, [this] { save(QStringLiteral("start-screen.png")); }},
        {0,
         [this] {
             if (!frame_.loadCommandList(listPath_.toStdString())) {
                 std::fprintf(stderr, "screenshots: cannot open %s\n", qPrintable(listPath_));
                 QApplication::exit(1);
                 // exit() only asks the event loop to end and then returns, so the step must leave
                 // here before it uses the list window.
                 return;
             }
             fra_main* editor = frame_.listWindow();
             const auto found =
                 editor->lst_commands->findItems(QStringLiteral("reload"), Qt::MatchExactly);
             if (!found.isEmpty()) {
                 editor->lst_commands->setCurrentItem(found.front());
             }
         }},
        {kSettleMs, [this] { save(QStringLiteral("editor.png")); }},
        {0,
         [this] {
             takeDialog(QStringLiteral("edit-command.png"),
                        [this] { emit frame_.listWindow()->cmd_modifycommand->Click(); });
         }},
        {0,
         [this] {
             takeDialog(QStringLiteral("add-group.png"),
                        [this] { emit frame_.listWindow()->cmd_addgroup->Click(); });
         }},
        {0, [this] { emit frame_.listWindow()->optionsPanel()->img_opttext->Click(); }},
        {kSettleMs * 2, [this] { save(QStringLiteral("options.png")); }},
        {0, [this] { emit frame_.listWindow()->optionsPanel()->cmd_opt_cancel->Click(); }},
        {0, [this] { emit frame_.listWindow()->img_about->Click(); }},
        {kSettleMs, [this] { save(QStringLiteral("about.png")); }},
        {0,
         [this] {
             // The about box goes away when another window becomes active.
             frame_.activateWindow();
             // The help window is modal: its picture is taken, and the window closed, from
             // inside its own event loop.
             QTimer::singleShot(kSettleMs, this, [this] {
                 save(QStringLiteral("help-window.png"));
                 if (QWidget* help = QApplication::activeModalWidget()) {
                     help->close();
                 }
             });
             frame_.helpWindow(kConfidenceHelpTitle, kConfidenceHelpText);
         }},
        {0, [this] { frame_.close(); }},
    };
}

// Call it once: a second call would start a second chain on the same nextStep_, and steps would no
// longer wait for one another.
void ScreenshotTour::start() {
    QTimer::singleShot(0, this, &ScreenshotTour::next);
}

void ScreenshotTour::next() {
    if (nextStep_ >= steps_.size()) {
        return;
    }
    const auto& [waitMs, step] = steps_[nextStep_++];
    // The lambda keeps its own copy of the step, since `step` merely refers into steps_.
    QTimer::singleShot(waitMs, this, [this, action = step] {
        action();
        next();
    });
}

void ScreenshotTour::takeDialog(const QString& name, const std::function<void()>& open) {
    // The dialog is modal: its picture is taken, and the dialog cancelled, from inside its own
    // event loop.
    QTimer::singleShot(kSettleMs, this, [this, name] {
        save(name);
        // Null when no modal window is up by now. Closing the dialog ends its event loop, which
        // lets open() below return and the tour go on.
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            dialog->close();
        }
    });
    open();
}

void ScreenshotTour::save(const QString& name) {
    // frameGeometry() counts the window manager's title bar and borders, which geometry() leaves
    // out.
    const QRect area = frame_.frameGeometry();
    const QPixmap picture =
        frame_.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = QDir(folder_).filePath(name);
    if (!picture.save(path)) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
        QApplication::exit(1);
        return;
    }
    std::printf("%s\n", qPrintable(path));
    std::fflush(stdout);
}

}  // namespace kelvora
