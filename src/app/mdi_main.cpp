#include "app/mdi_main.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>

#include "app/CommandLine.h"
#include "app/frm_main.h"
#include "editor/ListHistory.h"
#include "editor/fra_main.h"
#include "model/cls_command.h"

// The icon is compiled into the forms library; a static library's resources are linked in only
// when something refers to them. Q_INIT_RESOURCE must be used outside any namespace.
static void initAssets() {
    Q_INIT_RESOURCE(assets);
}

namespace kelvora {

namespace {

constexpr char kLoadDialogTitle[] = "Load Kelvora! Command List";
constexpr char kListFilter[] = ".lcl (Kelvora! Command List)|*.lcl";
constexpr char kWarningTitle[] = "WARNING";
constexpr char kWarningText[] =
    "This will close your current Command List and discard any changes.\r\n"
    "Are you sure you want to load a new Command List?";
constexpr char kCannotLoadTitle[] = "CANNOT LOAD";
constexpr char kCannotLoadText[] =
    "There has been a problem reading the command list. The file does not seem to exist.";
constexpr char kCannotReadText[] =
    "There has been a problem reading the command list, so it was not opened.\r\n\r\n";

}  // namespace

mdi_main::mdi_main(Dialogs& dialogs, ShellEnvironment environment, StartScreenServices startScreen,
                   QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs),
      environment_(std::move(environment)),
      startScreen_(std::move(startScreen)) {
    initAssets();
    if (!environment_.fileExists) {
        environment_.fileExists = [](const std::string& path) {
            return QFileInfo(QString::fromStdString(path)).isFile();
        };
    }
    setObjectName(QStringLiteral("mdi_main"));
    setWindowTitle(QStringLiteral("Kelvora!"));
    setWindowIcon(QIcon(QStringLiteral(":/kelvora.svg")));
    buildMenu();

    clientArea_ = new QWidget(this);
    clientArea_->setObjectName(QStringLiteral("mdi_client"));
    clientArea_->setBackgroundRole(QPalette::Dark);
    // The strip the fixed-size windows leave free blends with their teal pictures.
    QPalette workspace = clientArea_->palette();
    workspace.setColor(QPalette::Dark, QColor(0x1d, 0x37, 0x39));
    clientArea_->setPalette(workspace);
    clientArea_->setAutoFillBackground(true);
    setCentralWidget(clientArea_);
    applyFixedSize();

    openWindows_.emplace_back(this);
    vCommandLineDone = false;
    vVersionNumber = "Ver " + std::to_string(KELVORA_VERSION_MAJOR) + "." +
                     std::to_string(KELVORA_VERSION_MINOR);
    showStartWindow();
}

mdi_main::~mdi_main() = default;

void mdi_main::buildMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnu_file"));
    mnu_file_open = file->addAction(QStringLiteral("Load &Command List..."));
    mnu_file_open->setObjectName(QStringLiteral("mnu_file_open"));
    mnu_file_sep1 = file->addSeparator();
    mnu_file_sep1->setObjectName(QStringLiteral("mnu_file_sep1"));
    mnu_file_create = file->addAction(QStringLiteral("&Create new Command List"));
    mnu_file_create->setObjectName(QStringLiteral("mnu_file_create"));
    connect(mnu_file_open, &QAction::triggered, this, [this] { mnu_file_open_Click(); });
    connect(mnu_file_create, &QAction::triggered, this, [this] { mnu_file_create_Click(); });

    // Undo and redo of every change to the open list. The shortcuts work wherever the focus is
    // in the frame; a dialog's text box keeps its own.
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("mnu_edit"));
    mnu_edit_undo = edit->addAction(QStringLiteral("&Undo"));
    mnu_edit_undo->setObjectName(QStringLiteral("mnu_edit_undo"));
    mnu_edit_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    mnu_edit_redo = edit->addAction(QStringLiteral("&Redo"));
    mnu_edit_redo->setObjectName(QStringLiteral("mnu_edit_redo"));
    mnu_edit_redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    for (QAction* action : {mnu_edit_undo, mnu_edit_redo}) {
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(true);
    }
    followHistory(nullptr);
}

void mdi_main::followHistory(fra_main* list) {
    disconnect(mnu_edit_undo, &QAction::triggered, nullptr, nullptr);
    disconnect(mnu_edit_redo, &QAction::triggered, nullptr, nullptr);
    if (list == nullptr) {
        mnu_edit_undo->setText(QStringLiteral("&Undo"));
        mnu_edit_redo->setText(QStringLiteral("&Redo"));
        mnu_edit_undo->setEnabled(false);
        mnu_edit_redo->setEnabled(false);
        return;
    }
    QUndoStack& stack = list->history().stack();
    const auto show = [this, &stack] {
        mnu_edit_undo->setEnabled(stack.canUndo());
        mnu_edit_redo->setEnabled(stack.canRedo());
        mnu_edit_undo->setText(stack.canUndo() ? QStringLiteral("&Undo %1").arg(stack.undoText())
                                               : QStringLiteral("&Undo"));
        mnu_edit_redo->setText(stack.canRedo() ? QStringLiteral("&Redo %1").arg(stack.redoText())
                                               : QStringLiteral("&Redo"));
    };
    connect(&stack, &QUndoStack::indexChanged, mnu_edit_undo, show);
    connect(&stack, &QUndoStack::cleanChanged, mnu_edit_undo, show);
    connect(mnu_edit_undo, &QAction::triggered, &stack, &QUndoStack::undo);
    connect(mnu_edit_redo, &QAction::triggered, &stack, &QUndoStack::redo);
    // The actions, not the frame, carry this connection: while the frame is being destroyed the
    // menus go before the list window, and with them the connection.
    connect(list, &QObject::destroyed, mnu_edit_undo, [this] { followHistory(nullptr); });
    show();
}

void mdi_main::mnu_file_open_Click() {
    FileDialogRequest request;
    request.kind = FileDialogKind::Open;
    request.title = kLoadDialogTitle;
    request.filter = kListFilter;
    const auto fileName = dialogs_.showFileDialog(request);
    if (!fileName || fileName->empty()) {
        return;
    }
    if (fra_main* open = listWindow()) {
        if (dialogs_.showMessage(kWarningText, kWarningTitle, MessageIcon::Exclamation,
                                 MessageButtons::YesNo) != MessageAnswer::Yes) {
            return;
        }
        // The list's own closing question may still offer to save, and may cancel.
        if (!open->close()) {
            return;
        }
    }
    std::string unreadable;
    if (!loadCommandList(*fileName, &unreadable)) {
        dialogs_.showMessage(unreadable.empty() ? kCannotLoadText : kCannotReadText + unreadable,
                             kCannotLoadTitle, MessageIcon::Error, MessageButtons::Ok);
    }
}

void mdi_main::mnu_file_create_Click() {
    if (fra_main* open = listWindow()) {
        open->raise();
        open->setFocus();
        return;
    }
    openListWindow(std::string());
}

bool mdi_main::loadCommandList(const std::string& filePath, std::string* unreadable) {
    // Read whole once before anything opens: a list that cannot be (a folder, a pipe, no
    // permission, an I/O error) must not open empty or cut short, for Save to put in its place.
    std::string bytes;
    std::string reason;
    if (!readCommandListFile(filePath, bytes, reason)) {
        if (unreadable != nullptr && QFileInfo::exists(QString::fromStdString(filePath))) {
            *unreadable = reason;
        }
        return false;
    }
    if (!environment_.fileExists(filePath)) {
        return false;
    }
    openListWindow(filePath);
    return true;
}

void mdi_main::openListWindow(const std::string& commandFile) {
    if (!editorServices_) {
        qFatal("mdi_main: a list is opened before the editor's services were set");
    }
    auto* list = new fra_main(*this, *editorServices_, clientArea_);
    list->vCommandFile = commandFile;
    if (frm_main* start = startWindow()) {
        start->close();
    }
    list->Form_Load();
    if (frameClosed_) {
        // No speech engine: the recogniser told the user and the program is ending.
        delete list;
        return;
    }
    list->move(0, 0);
    list->show();
    list->raise();
    listWindow_ = list;
    trackWindow(list);
    followHistory(list);
    emit listWindowShown();
}

void mdi_main::showStartWindow() {
    if (vTerminating || startWindow()) {
        return;
    }
    auto* start = new frm_main(*this, startScreen_, clientArea_);
    start->move(0, 0);
    start->show();
    start->raise();
    startWindow_ = start;
    trackWindow(start);
    emit startWindowShown();
}

void mdi_main::commandlineParse() {
    if (vCommandLineDone) {
        return;
    }
    // Marked done before acting: a message box below runs its own event loop, and the start
    // window, activated again when the box closes, would otherwise handle the line twice.
    vCommandLineDone = true;
    const CommandLineRequest request =
        parseArguments(environment_.arguments, environment_.programFolder);
    switch (request.kind) {
        case CommandLineRequest::Kind::Nothing:
            break;
        case CommandLineRequest::Kind::ArgumentError:
            dialogs_.showMessage(commandLineArgumentErrorText(), kCommandLineErrorTitle,
                                 MessageIcon::Error, MessageButtons::Ok);
            TerminateProgram();
            break;
        case CommandLineRequest::Kind::OpenList: {
            std::string unreadable;
            if (!loadCommandList(request.path, &unreadable)) {
                dialogs_.showMessage(unreadable.empty() ? commandLineNotFoundText(request.path)
                                                        : commandLineUnreadableText(unreadable),
                                     kCommandLineErrorTitle, MessageIcon::Error,
                                     MessageButtons::Ok);
                TerminateProgram();
            }
            break;
        }
    }
}

void mdi_main::TerminateProgram() {
    terminate();
}

bool mdi_main::terminate() {
    // Closing windows raises their unload events, and the frame's calls back in here.
    if (vTerminating) {
        return false;
    }
    vTerminating = true;
    const std::vector<QPointer<QWidget>> windows = openWindows_;
    bool allClosed = true;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        QWidget* window = *it;
        if (window == nullptr || !isOpen(window)) {
            continue;
        }
        // Inside the frame's own close event (the user closed it) this returns at once, and
        // the close event finishes the job.
        if (!window->close()) {
            allClosed = false;
            break;
        }
    }
    vTerminating = false;
    return allClosed;
}

void mdi_main::helpWindow(const std::string& title, const std::string& text) {
    if (helpWindow_) {
        helpWindow_(title, text);
    }
}

void mdi_main::trackWindow(QWidget* window) {
    openWindows_.erase(std::remove_if(openWindows_.begin(), openWindows_.end(),
                                      [](const QPointer<QWidget>& open) { return open.isNull(); }),
                       openWindows_.end());
    openWindows_.emplace_back(window);
}

frm_main* mdi_main::startWindow() const {
    return isOpen(startWindow_) ? startWindow_.data() : nullptr;
}

fra_main* mdi_main::listWindow() const {
    return isOpen(listWindow_) ? listWindow_.data() : nullptr;
}

// A window is open from the moment it is shown until its close is accepted, which hides it
// (its deletion follows later, from the event loop).
bool mdi_main::isOpen(const QWidget* window) const {
    if (window == this) {
        return !frameClosed_;
    }
    return window != nullptr && !window->isHidden();
}

void mdi_main::closeEvent(QCloseEvent* event) {
    if (!vTerminating && !terminate()) {
        event->ignore();
        return;
    }
    event->accept();
    if (!frameClosed_) {
        frameClosed_ = true;
        emit frameClosed();
    }
}

void mdi_main::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    // Maximised: back to normal, which restores the fixed size. Minimised: nothing.
    if (windowState() & Qt::WindowMaximized) {
        setWindowState(windowState() & ~Qt::WindowMaximized);
    }
}

void mdi_main::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    applyFixedSize();
}

void mdi_main::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // The window manager's frame becomes known only after the window is mapped.
    applyFixedSize();
}

void mdi_main::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    applyFixedSize();
}

void mdi_main::applyFixedSize() {
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        return;
    }
    const QSize decoration = frameGeometry().size() - geometry().size();
    const QSize client = kOuterSize - decoration;
    if (minimumSize() != client || maximumSize() != client) {
        setFixedSize(client);
    }
    if (size() != client) {
        resize(client);
    }
}

}  // namespace kelvora
