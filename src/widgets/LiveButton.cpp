/*
 * Draws a button as a picture in a child label and swaps in a hover picture as the pointer or the
 * keyboard focus comes and goes. Pointer moves and focus gains put the hover picture up; focus
 * loss, the tracker's leave signal and RevertPicture take it down. normalPicture keeps the
 * displaced picture meanwhile and is cleared on the way back, so a repeated call in either
 * direction changes nothing. The constructor registers the button with the tracker and the
 * destructor withdraws it.
 */
#include "widgets/LiveButton.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "widgets/LiveButtonAccessible.h"
#include "widgets/clsTrackInfo.h"
#include "widgets/mdlProc.h"

namespace kelvora {

namespace {

// Each held button sets its own bit, so left and middle together give 1 + 4 = 5.
int buttonCode(Qt::MouseButtons buttons) {
    int code = 0;
    if (buttons & Qt::LeftButton) {
        code |= 1;
    }
    if (buttons & Qt::RightButton) {
        code |= 2;
    }
    if (buttons & Qt::MiddleButton) {
        code |= 4;
    }
    return code;
}

// Ctrl with Alt gives 2 + 4 = 6; other modifiers, such as the keypad flag, add nothing.
int shiftCode(Qt::KeyboardModifiers modifiers) {
    int code = 0;
    if (modifiers & Qt::ShiftModifier) {
        code |= 1;
    }
    if (modifiers & Qt::ControlModifier) {
        code |= 2;
    }
    if (modifiers & Qt::AltModifier) {
        code |= 4;
    }
    return code;
}

}  // namespace

LiveButton::LiveButton(mdlProc* trackerIn, QWidget* parent)
    : QWidget(parent),
      MyTrak(new clsTrackInfo(this)),
      tracker(trackerIn),
      imageLabel(new QLabel(this)) {
    installLiveButtonAccessibility();
    // The picture control only shows; the button itself takes every pointer event, so the
    // tracker watching the button sees the moves over the picture.
    imageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    imageLabel->move(0, 0);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Without this Qt sends move events only while a mouse button is held, and a plain move over
    // the button would not bring up the hover picture.
    setMouseTracking(true);

    MyTrak->hWnd = this;
    connect(MyTrak, &clsTrackInfo::MouseHover, this, &LiveButton::MouseHover);
    connect(MyTrak, &clsTrackInfo::MouseLeave, this, &LiveButton::trackerMouseLeave);
    if (tracker) {
        tracker->startTracking(*MyTrak);
    }
}

LiveButton::~LiveButton() {
    // The QPointer reads null if the tracker was destroyed first. MyTrak is still valid here,
    // since child objects are deleted after this body has run.
    if (tracker) {
        tracker->stopTracking(*MyTrak);
    }
}

int LiveButton::HoverTime() const {
    return MyTrak->HoverTime;
}

void LiveButton::setHoverTime(int milliseconds) {
    MyTrak->HoverTime = milliseconds;
}

QPixmap LiveButton::Picture() const {
    return imageLabel->pixmap();
}

void LiveButton::setPicture(const QPixmap& picture) {
    showInImage(picture);
    // The label now has the picture's size in device independent pixels: a 184 x 60 pixmap with
    // ratio 2 fixes the button at 92 x 30.
    setFixedSize(imageLabel->size());
}

void LiveButton::showInImage(const QPixmap& picture) {
    imageLabel->setPixmap(picture);
    // The picture control takes the picture's own size, whatever the button's size is.
    imageLabel->resize(picture.isNull() ? QSize(0, 0) : picture.deviceIndependentSize().toSize());
}

void LiveButton::setBackColor(const QColor& colour) {
    backColor = colour;
    update();
}

void LiveButton::showHoverPicture() {
    // A second call while hovering must stop here, or it would store the hover picture as the
    // normal one and lose the real one.
    if (hoverPicture.isNull() || isHovering) {
        return;
    }
    isHovering = true;
    normalPicture = imageLabel->pixmap();
    showInImage(hoverPicture);
}

void LiveButton::restorePicture() {
    // Focus loss and pointer leave can both arrive for one hover; the second finds nothing left to
    // put back.
    if (normalPicture.isNull()) {
        return;
    }
    isHovering = false;
    showInImage(normalPicture);
    normalPicture = QPixmap();
}

void LiveButton::RevertPicture() {
    if (!isHovering) {
        return;
    }
    restorePicture();
    skipNextFocus = true;
    emit MouseLeave();
}

// Unlike RevertPicture, this reports the leave even when the normal picture is already back, for
// instance after the focus went elsewhere.
void LiveButton::trackerMouseLeave() {
    restorePicture();
    emit MouseLeave();
}

void LiveButton::paintEvent(QPaintEvent*) {
    if (backColor.alpha() == 0) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), backColor);
}

void LiveButton::mouseMoveEvent(QMouseEvent* event) {
    showHoverPicture();
    const QPointF at = event->position();
    emit MouseMove(buttonCode(event->buttons()), shiftCode(event->modifiers()),
                   static_cast<float>(at.x()), static_cast<float>(at.y()));
}

void LiveButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        leftPressed = true;
    }
    event->accept();
}

void LiveButton::mouseReleaseEvent(QMouseEvent* event) {
    // Only mousePressEvent sets leftPressed. The second press of a double click goes to
    // mouseDoubleClickEvent, so the release that follows it finds the flag false and raises no
    // click.
    if (event->button() != Qt::LeftButton || !leftPressed) {
        return;
    }
    leftPressed = false;
    // A click is a press and a release on the button; letting go elsewhere cancels it.
    if (rect().contains(event->position().toPoint())) {
        emit Click();
    }
}

void LiveButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is no second click (a double click on Delete must
    // not delete twice).
    event->accept();
}

void LiveButton::keyPressEvent(QKeyEvent* event) {
    // Qt names the main key Return and the keypad one Enter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit Click();
        return;
    }
    // An ignored key goes on to the parent widget, so a dialog can still close on Escape.
    event->ignore();
}

void LiveButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (skipNextFocus) {
        // Cleared on first use, so just one focus gain is passed over.
        skipNextFocus = false;
        return;
    }
    showHoverPicture();
}

void LiveButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // This happens even with the pointer still over the button; the next pointer move brings the
    // hover picture up again.
    restorePicture();
}

}  // namespace kelvora
