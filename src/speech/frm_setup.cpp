/*
 * Shows a fixed-size picture dialog with two image buttons, one to set up speech now and one to
 * put it off. The constructor builds the controls and ends in Form_Load, which disables the start
 * screen and places the dialog over it. Both done() and closeEvent() go through leave(), which
 * enables the start screen again and sets closed_; cmd_setup_Click reads that flag to learn
 * whether the dialog was closed while the setup ran.
 */
#include "speech/frm_setup.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>

#include "app/frm_main.h"
#include "platform/Dialogs.h"
#include "widgets/Artwork.h"
#include "widgets/LiveButton.h"

namespace kelvora {

namespace {

constexpr QSize kSize{400, 204};
constexpr QPoint kTextAt{20, 18};
constexpr QPoint kSetupAt{20, 156};
constexpr QPoint kSkipAt{230, 156};

// The hover picture is found by name, so each button needs a second picture called after the
// first: btn_setup goes with btn_setup_over.
LiveButton* imageButton(mdlProc& tracker, QWidget* parent, const QString& name, QPoint at) {
    auto* button = new LiveButton(&tracker, parent);
    button->setBackColor(Qt::transparent);
    button->setPicture(artwork::picture(name, parent->devicePixelRatioF()));
    button->setAccessibleName(artwork::words(name));
    button->setPictureOver(
        artwork::picture(name + QStringLiteral("_over"), parent->devicePixelRatioF()));
    button->move(at);
    return button;
}

}  // namespace

frm_setup::frm_setup(frm_main& start, Dialogs& dialogs, QWidget* mainFrame)
    : QDialog(mainFrame, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowCloseButtonHint),
      start_(&start),
      dialogs_(dialogs) {
    setObjectName(QStringLiteral("frm_setup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Kelvora!"));
    setAccessibleName(QStringLiteral("Kelvora!"));
    setFixedSize(kSize);

    img_text = new QLabel(this);
    img_text->setObjectName(QStringLiteral("img_text"));
    img_text->setPixmap(artwork::picture(QStringLiteral("setup_text"), devicePixelRatioF()));
    img_text->setAccessibleName(artwork::words(QStringLiteral("setup_text")));
    img_text->move(kTextAt);
    img_text->adjustSize();

    cmd_setup = imageButton(tracker, this, QStringLiteral("btn_setup"), kSetupAt);
    cmd_setup->setObjectName(QStringLiteral("cmd_setup"));
    cmd_skip = imageButton(tracker, this, QStringLiteral("btn_skip"), kSkipAt);
    cmd_skip->setObjectName(QStringLiteral("cmd_skip"));
    setTabOrder(cmd_setup, cmd_skip);
    connect(cmd_setup, &LiveButton::Click, this, [this] { cmd_setup_Click(); });
    connect(cmd_skip, &LiveButton::Click, this, [this] { cmd_skip_Click(); });

    Form_Load();
}

frm_setup::~frm_setup() = default;

void frm_setup::Form_Load() {
    start_->setEnabled(false);
    // Whole-number division drops the rest: 2700 / 15 is 180 and 2300 / 15 is 153, so the dialog
    // lands 180 pixels right of and 153 below the start screen's corner.
    move(start_->mapToGlobal(
        QPoint(kPositionTwips.x() / kTwipsPerPixel, kPositionTwips.y() / kTwipsPerPixel)));
}

std::uintptr_t frm_setup::hWnd() {
    return static_cast<std::uintptr_t>(winId());
}

void frm_setup::cmd_setup_Click() {
    cmd_setup->RevertPicture();
    if (start_ != nullptr) {
        start_->runSREsetup(hWnd());
    }
    // With no engine the recogniser has said so and the program is ending: its termination
    // has closed this dialog already.
    if (closed_) {
        return;
    }
    dialogs_.showMessage(kCompleteText, kCompleteTitle, MessageIcon::Information,
                         MessageButtons::Ok);
    close();
}

void frm_setup::cmd_skip_Click() {
    close();
}

void frm_setup::done(int result) {
    leave();
    QDialog::done(result);
}

void frm_setup::closeEvent(QCloseEvent* event) {
    // leave() can run twice on the way out, as QDialog::closeEvent calls reject() on a visible
    // dialog and that ends in done(). It only sets a flag and enables a window, so the second run
    // changes nothing.
    leave();
    QDialog::closeEvent(event);
}

void frm_setup::leave() {
    closed_ = true;
    if (start_ != nullptr) {
        start_->setEnabled(true);
    }
}

void frm_setup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(artwork::kTeal));
    painter.setPen(QColor(artwork::kTealLight));
    // The outline of drawRect reaches one pixel beyond the given width and height, so a 400 by 204
    // dialog needs a 399 by 203 rectangle to show all four sides.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace kelvora
