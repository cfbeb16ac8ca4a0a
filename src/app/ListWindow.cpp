/*
 * Shows the open command list as a file name and two counts, and controls how it is closed. The
 * owner constructs the window, sets vCommandFile and then calls Form_Load, which creates oCommand
 * and fills the labels. Closing may first ask closeQuestion; once accepted, it drops the list and
 * has the shell show the start window.
 */
#include "app/ListWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/StartWindow.h"
#include "app/mdi_main.h"
#include "model/cls_command.h"

namespace kelvora {

ListWindow::ListWindow(mdi_main& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    setObjectName(QStringLiteral("fra_main"));
    setWindowTitle(QStringLiteral("Active commands"));
    // An accepted close also deletes the window, so pointers to it must not be used afterwards; an
    // ignored close leaves it alive.
    setAttribute(Qt::WA_DeleteOnClose);
    // Children take the client area's dark background unless they name their own.
    setBackgroundRole(QPalette::Window);
    // A child widget does not paint its own background by default; without this the role set above
    // would have no effect.
    setAutoFillBackground(true);
    setFixedSize(StartWindow::kSize);

    lbl_file = new QLabel(this);
    lbl_file->setObjectName(QStringLiteral("lbl_file"));
    // Keeps a path that contains markup characters from being shown as rich text.
    lbl_file->setTextFormat(Qt::PlainText);
    lbl_counts = new QLabel(this);
    lbl_counts->setObjectName(QStringLiteral("lbl_counts"));
    cmd_close = new QPushButton(QStringLiteral("Close"), this);
    cmd_close->setObjectName(QStringLiteral("cmd_close"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_file);
    layout->addWidget(lbl_counts);
    layout->addStretch();
    layout->addWidget(cmd_close, 0, Qt::AlignRight);

    connect(cmd_close, &QPushButton::clicked, this, &QWidget::close);
}

ListWindow::~ListWindow() = default;

void ListWindow::Form_Load() {
    oCommand = std::make_unique<cls_command>();
    if (vCommandFile.empty()) {
        oCommand->vConfidenceThreshold = true;
        lbl_file->setText(QStringLiteral("New command list"));
    } else {
        // A list that stops reading early keeps what was read, as the editor does.
        oCommand->LoadCommands(vCommandFile);
        lbl_file->setText(QString::fromStdString(vCommandFile));
    }
    // Counted after loading, so the numbers match what is really in memory, even for a list read
    // only in part.
    lbl_counts->setText(QStringLiteral("%1 groups, %2 commands")
                            .arg(oCommand->groupCount())
                            .arg(oCommand->commandCount()));
    vChanged = false;
    unloading = false;
}

void ListWindow::closeEvent(QCloseEvent* event) {
    if (!unloading && closeQuestion) {
        // Returning here leaves the list and `unloading` untouched, so the next attempt to close
        // asks again. With no function set the question is skipped, since calling an empty
        // std::function throws.
        if (!closeQuestion()) {
            event->ignore();
            return;
        }
        unloading = true;
    }
    event->accept();
    // The path and the list are gone before the shell is called, so nothing reached from
    // showStartWindow may use oCommand of this window.
    vCommandFile.clear();
    oCommand.reset();
    shell_.showStartWindow();
}

}  // namespace kelvora
