#include "editor/EntryDialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "model/ListText.h"
#include "platform/Dialogs.h"
#include "widgets/Artwork.h"
#include "widgets/FormParts.h"
#include "widgets/LiveButton.h"

namespace kelvora {

namespace {

constexpr int kMargin = 20;
constexpr int kLabelHeight = 18;
constexpr int kEntryHeight = 28;
constexpr char kMissingInputTitle[] = "MISSING INPUT";
constexpr char kInvalidInputTitle[] = "INVALID INPUT";

const char kStyle[] = R"(
QLabel { color: #ffffff; font-weight: bold; }
QLineEdit, QComboBox { background: #eaf5f6; color: #1a3335; border: 1px solid #669195;
                       border-radius: 4px; padding: 2px 6px; font-size: 13px; }
QLineEdit:focus, QComboBox:focus { border: 2px solid #ffffff; }
QComboBox::drop-down { border: 0; width: 26px; }
QComboBox::down-arrow { image: url(:/combo_arrow.svg); width: 12px; height: 8px; }
QComboBox QAbstractItemView { background: #eaf5f6; color: #1a3335;
                              selection-background-color: #366165; selection-color: #ffffff; }
)";

}  // namespace

EntryDialog::EntryDialog(Dialogs& dialogs, const QString& title, int height, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      dialogs_(dialogs) {
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    setFixedSize(kWidth, height);
    setStyleSheet(QLatin1String(kStyle));
}

EntryDialog::~EntryDialog() = default;

QLabel* EntryDialog::addLabel(const QString& text, int top, QWidget* buddy) {
    auto* label = new QLabel(text, this);
    label->setGeometry(kMargin, top, kWidth - 2 * kMargin, kLabelHeight);
    label->setBuddy(buddy);
    buddy->setAccessibleName(text);
    return label;
}

QLineEdit* EntryDialog::addEntry(const char* objectName, const QString& labelText, int top) {
    entry_ = new QLineEdit(this);
    entry_->setObjectName(QLatin1String(objectName));
    entry_->setGeometry(kMargin, top + kLabelHeight + 2, kWidth - 2 * kMargin, kEntryHeight);
    addLabel(labelText, top, entry_);
    actOnKeyRelease(entry_);
    return entry_;
}

void EntryDialog::actOnKeyRelease(QWidget* control) {
    control->installEventFilter(this);
}

void EntryDialog::addButtons(int top) {
    cmd_add = imageButton(&tracker_, this, QStringLiteral("btn_dialog_add"), "cmd_add", tr("Add"));
    cmd_cancel = imageButton(&tracker_, this, QStringLiteral("btn_dialog_cancel"), "cmd_cancel",
                             tr("Cancel"));
    cmd_add->setToolTip(cmd_add->accessibleName());
    cmd_cancel->setToolTip(cmd_cancel->accessibleName());
    cmd_cancel->move(kWidth - kMargin - cmd_cancel->width(), top);
    cmd_add->move(cmd_cancel->x() - 12 - cmd_add->width(), top);
    connect(cmd_add, &LiveButton::Click, this, [this] { cmd_add_Click(); });
    connect(cmd_cancel, &LiveButton::Click, this, [this] { cmd_cancel_Click(); });
}

bool EntryDialog::entryAcceptable(const char* missingProblem) {
    const QString text = entry_->text();
    if (text.trimmed().isEmpty()) {
        std::string problems = "- ";
        problems += missingProblem;
        dialogs_.showMessage(problems, kMissingInputTitle, MessageIcon::Warning,
                             MessageButtons::Ok);
        return false;
    }
    const std::string problems = listTextProblems(text.toStdString());
    if (!problems.empty()) {
        // The lines end in CR LF; the box shows no empty line after the last.
        dialogs_.showMessage(problems.substr(0, problems.size() - 2), kInvalidInputTitle,
                             MessageIcon::Warning, MessageButtons::Ok);
        return false;
    }
    return true;
}

// Enter and Escape act when they are released: a key press that opened the dialog (Insert on
// the command list, Enter on a button) must not also close it, and the key that closes it must
// not reach the window underneath.
bool EntryDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat()) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                cmd_add_Click();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                cmd_cancel_Click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void EntryDialog::keyPressEvent(QKeyEvent* event) {
    // The dialog's own handling would accept on Enter and cancel on Escape at the press.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

// Closing the window (or anything else that rejects the dialog) is the same as Cancel.
void EntryDialog::reject() {
    cmd_cancel_Click();
}

void EntryDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(artwork::kTeal));
    painter.setPen(QColor(artwork::kTealLight));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace kelvora
