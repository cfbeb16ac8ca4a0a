#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace kelvora {

class clsTrackInfo;
class mdlProc;

/// The image button used for nearly every button of the program. It shows one picture
/// (`img_button` fills the control, which takes the picture's size), swaps in `PictureOver`
/// while the pointer moves over it or while it has the keyboard focus, and reports to its form:
///
/// - MouseMove(Button, Shift, X, Y) for every pointer move over it, after the hover picture
///   went up. Button: 1 left, 2 right, 4 middle (held buttons, or-ed); Shift: 1 Shift, 2 Ctrl,
///   4 Alt; X, Y in pixels inside the picture.
/// - MouseHover each time the pointer rests on it for HoverTime ms (one per rest).
/// - MouseLeave once each time the pointer leaves (after the normal picture is back), and from
///   RevertPicture.
/// - Click for a left click, and for Enter while it has the focus. Space does nothing.
///
/// Hover and leave come from the form's hover tracker (mdlProc), handed in at construction;
/// a button made without one (nullptr) is not tracked and never raises them.
class LiveButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int HoverTime READ HoverTime WRITE setHoverTime)
    Q_PROPERTY(QPixmap Picture READ Picture WRITE setPicture)
    Q_PROPERTY(QPixmap PictureOver READ PictureOver WRITE setPictureOver)
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
public:
    static constexpr QRgb kDefaultBackColor = qRgb(200, 200, 200);

    explicit LiveButton(mdlProc* tracker, QWidget* parent = nullptr);
    ~LiveButton() override;

    /// Rest time before MouseHover, in ms (default 400); applies from the next pointer move.
    int HoverTime() const;
    void setHoverTime(int milliseconds);

    /// The picture on show: the hover picture while it is shown. Setting it puts it on show at
    /// once and sizes the button to it.
    QPixmap Picture() const;
    void setPicture(const QPixmap& picture);

    /// The hover picture; a null pixmap means the button never changes its picture. A hover
    /// picture already on show stays until the normal picture comes back.
    QPixmap PictureOver() const { return hoverPicture; }
    void setPictureOver(const QPixmap& picture) { hoverPicture = picture; }

    /// Painted behind the pictures where they are transparent. A fully transparent colour
    /// paints nothing, so the form shows through.
    QColor BackColor() const { return backColor; }
    void setBackColor(const QColor& colour);

    /// Leaves the hover look at once: puts the normal picture back, raises MouseLeave and makes
    /// the next focus gain keep the normal picture. Forms call it in their Click handling before
    /// they open a dialog, so the button does not come back hovered when the focus returns.
    /// Does nothing (raises nothing) while the normal picture is on show.
    void RevertPicture();

    /// The picture control inside the button.
    QLabel* img_button() const { return imageLabel; }

signals:
    void MouseLeave();
    void MouseHover();
    void MouseMove(int Button, int Shift, float X, float Y);
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showHoverPicture();
    void restorePicture();
    void showInImage(const QPixmap& picture);
    void trackerMouseLeave();

    clsTrackInfo* MyTrak;  // owned (child object)
    QPointer<mdlProc> tracker;
    QLabel* imageLabel;
    QPixmap hoverPicture;
    QPixmap normalPicture;
    QColor backColor{kDefaultBackColor};
    bool isHovering = false;
    bool skipNextFocus = false;
    bool leftPressed = false;
};

}  // namespace kelvora
