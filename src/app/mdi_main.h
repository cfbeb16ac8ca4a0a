#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ShellEnvironment.h"
#include "app/frm_main.h"
#include "editor/EditorServices.h"
#include "platform/Dialogs.h"

class QAction;

namespace kelvora {

class fra_main;

/// The program's main frame: the fixed-size window that holds either the start screen
/// (frm_main) or the list window in its client area, owns the File menu, and carries the
/// start-up, command-line, list-opening and termination logic.
///
/// Whether another instance runs is settled before the frame is created (see SingleInstance),
/// so a second start never shows a window.
class mdi_main : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kTwipsPerPixel = 15;
    /// Outer size of the frame in its normal state: 12000 x 9000 twips.
    static constexpr QSize kOuterSize{12000 / kTwipsPerPixel, 9000 / kTwipsPerPixel};

    using HelpWindowHandler =
        std::function<void(const std::string& title, const std::string& text)>;

    /// Runs the frame's load: sets the version text and opens the start screen, which works
    /// with `startScreen`.
    mdi_main(Dialogs& dialogs, ShellEnvironment environment, StartScreenServices startScreen,
             QWidget* parent = nullptr);
    ~mdi_main() override;

    /// "Ver " and the program's major and minor version numbers, as in "Ver 0.9".
    std::string vVersionNumber;

    /// File > Load Command List...: asks for a file and opens it, after the open list (if any)
    /// has agreed to close.
    void mnu_file_open_Click();
    /// File > Create new Command List: opens a new, empty list; with a list open, brings that
    /// list to the front and keeps it.
    void mnu_file_create_Click();
    /// Opens the list window on `filePath` in place of the start window. False, and nothing
    /// changes, when no file exists there or it cannot be read whole; in the second case
    /// `unreadable` (when given) says why ("<path>: <reason>"). The caller makes sure no list
    /// window is open.
    bool loadCommandList(const std::string& filePath, std::string* unreadable = nullptr);
    /// Handles the list named on the command line, once per run.
    void commandlineParse();
    /// Closes every open window, the last opened first, and with the frame ends the program.
    /// A window that refuses to close (its list's save question was cancelled) stops it.
    void TerminateProgram();
    /// Shows `text` under `title` in the help window.
    void helpWindow(const std::string& title, const std::string& text);

    /// Who shows the help window.
    void setHelpWindow(HelpWindowHandler handler) { helpWindow_ = std::move(handler); }
    /// The backends every list window (fra_main) works with. Set before a list is opened.
    void setEditorServices(EditorServices services) {
        editorServices_.emplace(std::move(services));
    }
    /// Opens the start window unless it is open already or the program is ending. The list
    /// window calls it when it closes.
    void showStartWindow();
    /// Records a window that TerminateProgram must close: pop-ups opened outside the client
    /// area. The start and list windows are recorded by the frame itself.
    void trackWindow(QWidget* window);

    /// The open start screen, or nullptr.
    frm_main* startWindow() const;
    /// The open list window (the editor), or nullptr.
    fra_main* listWindow() const;
    Dialogs& dialogs() const { return dialogs_; }
    /// The area the start and list windows live in.
    QWidget* clientArea() const { return clientArea_; }

signals:
    void startWindowShown();
    void listWindowShown();
    /// The frame has closed: the program ends.
    void frameClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenu();
    /// Points Edit > Undo and Redo at the open list's history (or at none).
    void followHistory(fra_main* list);
    void openListWindow(const std::string& commandFile);
    bool isOpen(const QWidget* window) const;
    /// TerminateProgram's work; true when every window closed.
    bool terminate();
    /// Keeps the outer size (client plus the window manager's frame) at kOuterSize.
    void applyFixedSize();

    Dialogs& dialogs_;
    ShellEnvironment environment_;
    StartScreenServices startScreen_;
    HelpWindowHandler helpWindow_;
    QWidget* clientArea_ = nullptr;
    QAction* mnu_file_open = nullptr;
    QAction* mnu_file_sep1 = nullptr;
    QAction* mnu_file_create = nullptr;
    QAction* mnu_edit_undo = nullptr;
    QAction* mnu_edit_redo = nullptr;
    QPointer<frm_main> startWindow_;
    QPointer<fra_main> listWindow_;
    std::optional<EditorServices> editorServices_;
    /// Windows in the order they were opened; the frame comes first.
    std::vector<QPointer<QWidget>> openWindows_;
    bool vCommandLineDone = false;
    bool vTerminating = false;
    bool frameClosed_ = false;
};

}  // namespace kelvora
