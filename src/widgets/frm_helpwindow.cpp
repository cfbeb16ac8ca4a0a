/*
 * Shows a title and text in a skinned modal window. helpWindow runs the whole cycle: it builds the
 * window, fills the labels through setCaptions and blocks in exec() until it closes. Both showing
 * and activation put the window back at the centre of the main frame.
 */
#include "widgets/frm_helpwindow.h"

#include <QEvent>
#include <QLabel>

#include "widgets/Artwork.h"
#include "widgets/LiveButton.h"

namespace kelvora {

namespace {

QLabel* whiteLabel(QWidget* parent, int pixelSize, bool bold) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(colours);
    // Plain text keeps Qt from guessing at rich text, so tags in a caption appear as typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

frm_helpwindow::frm_helpwindow(QWidget* mainFrame) : SkinnedWindow(mainFrame) {
    setWindowTitle(tr("Kelvora! help"));
    setModal(true);
    applySkin(artwork::skin(QStringLiteral("help_background")), kOpacity);

    cmd_close = addCloseButton(&tracker, 296, 354);

    Image1 = addDecoration(QStringLiteral("help_badge"), 28, 18);
    Image2 = addDecoration(QStringLiteral("help_rule"), 40, 64);

    lbl_title = whiteLabel(this, 16, true);
    lbl_title->setGeometry(84, 24, 370, 32);
    lbl_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    lbl_text = whiteLabel(this, 13, false);
    lbl_text->setGeometry(40, 86, 400, 256);
    lbl_text->setWordWrap(true);
    lbl_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    addDragSource(Image2);
    addDragSource(lbl_title);
    // The text label covers much of the picture and would otherwise take the presses meant for the
    // background.
    addDragSource(lbl_text);
}

void frm_helpwindow::setCaptions(const QString& title, const QString& text) {
    lbl_title->setText(title);
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lbl_text->setText(lines);
}

void frm_helpwindow::helpWindow(QWidget* mainFrame, const QString& title, const QString& text) {
    // The window lives on the stack, which works because exec() returns only after it has closed.
    frm_helpwindow window(mainFrame);
    window.setCaptions(title, text);
    window.exec();
}

void frm_helpwindow::showEvent(QShowEvent* event) {
    // Placed before it appears, so it does not flash where it was last dragged to.
    centreOnMainFrame();
    SkinnedWindow::showEvent(event);
}

bool frm_helpwindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // A position the user dragged the window to is given up when it becomes active again.
        centreOnMainFrame();
    }
    return SkinnedWindow::event(event);
}

}  // namespace kelvora
