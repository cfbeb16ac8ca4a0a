/*
 * Answers the program's requests for message boxes and file dialogs with Qt's own, translating
 * enums and strings in both directions. Each call blocks until the user has answered, and its
 * dialog belongs to the set parent or, failing that, to the active window. A message box result
 * goes back through fromQtButton, which also settles what closing the box without a choice means.
 * A cancelled file dialog yields no value.
 */
#include "widgets/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace kelvora {

namespace {

QMessageBox::Icon toQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::None:
            return QMessageBox::NoIcon;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        // Qt has one triangle for both warnings and exclamations.
        case MessageIcon::Warning:
        case MessageIcon::Exclamation:
            return QMessageBox::Warning;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Information:
            return QMessageBox::Information;
    }
    // Reached only by a value that no case lists. With no default in the switch, a compiler can
    // warn about an enumerator left out.
    return QMessageBox::NoIcon;
}

// The order counts, because showMessage makes the first entry the default button: a YesNo box
// answers Yes to a plain Enter.
QList<QMessageBox::StandardButton> toQtButtons(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return {QMessageBox::Ok};
        case MessageButtons::OkCancel:
            return {QMessageBox::Ok, QMessageBox::Cancel};
        case MessageButtons::YesNo:
            return {QMessageBox::Yes, QMessageBox::No};
        case MessageButtons::YesNoCancel:
            return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    }
    return {QMessageBox::Ok};
}

MessageAnswer fromQtButton(int button, MessageButtons buttons) {
    switch (button) {
        case QMessageBox::Ok:
            return MessageAnswer::Ok;
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        case QMessageBox::Cancel:
            return MessageAnswer::Cancel;
        default:
            break;
    }
    // Closed without a button.
    if (buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    // A YesNo box has no Cancel to report, so closing it counts as No; the sets that do have a
    // Cancel button report Cancel.
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
}

}  // namespace

MessageAnswer QtDialogs::showMessage(const std::string& text, const std::string& title,
                                     MessageIcon icon, MessageButtons buttons) {
    QMessageBox box(dialogParent());
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(toDisplayText(text));
    // Keeps QMessageBox from guessing the format, which would render a message containing tags as
    // rich text.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(toQtIcon(icon));
    const auto qtButtons = toQtButtons(buttons);
    for (auto button : qtButtons) {
        box.addButton(button);
    }
    // The first button is the default, as on the system's own message boxes.
    box.setDefaultButton(qtButtons.front());
    // exec runs its own event loop, so timers and queued calls of the program still run while the
    // box is open.
    return fromQtButton(box.exec(), buttons);
}

std::optional<std::string> QtDialogs::showFileDialog(const FileDialogRequest& request) {
    const QString title = QString::fromStdString(request.title);
    // Qt takes this as the starting point: a path sets the folder shown, and a file name in it is
    // preselected.
    const QString fileName = QString::fromStdString(request.fileName);
    const QString filter = toQtFilter(request.filter);
    const QString chosen =
        request.kind == FileDialogKind::Open
            ? QFileDialog::getOpenFileName(dialogParent(), title, fileName, filter)
            // Save As asks nothing before replacing a file: the list is saved where the user
            // pointed, as the program has always done.
            : QFileDialog::getSaveFileName(dialogParent(), title, fileName, filter, nullptr,
                                           QFileDialog::DontConfirmOverwrite);
    // Qt reports a cancelled dialog as a null string, which also counts as empty.
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen.toStdString();
}

// Reads labels and pattern lists in turn, separated by bars, and writes Qt's form: "Lists|*.a;
// *.b|All|*.*" becomes "Lists (*.a *.b);;All (*.*)".
QString QtDialogs::toQtFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList entries;
    // The bound drops a last label that has no patterns. An empty filter splits into one empty
    // part, so the loop never runs and the result is empty.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (auto& pattern : patterns) {
            pattern = pattern.trimmed();
        }
        entries << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

QString QtDialogs::toDisplayText(const std::string& text) {
    QString display = QString::fromStdString(text);
    // Only the pair is folded; a lone carriage return or line feed passes through unchanged.
    display.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return display;
}

QWidget* QtDialogs::dialogParent() const {
    if (parent_) {
        return parent_;
    }
    // Looked up afresh for each dialog. It is null when no window of the program is active, and
    // the dialog then opens without a parent.
    return QApplication::activeWindow();
}

}  // namespace kelvora
