/*
 * Cuts a frameless dialog to the shape of a picture and lets the user drag it by its surface. A
 * derived window calls applySkin, which sets size, mask and opacity, then adds its children and
 * names those that drag. A left press on the background arrives in mousePressEvent, one on a drag
 * source in eventFilter, and both lead to Form_MouseDown. That hands the move to the window system
 * or, if refused, sets `following` and `grabOffset`, which followPointer uses until the button is
 * up.
 */
#include "widgets/SkinnedWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include "widgets/Artwork.h"
#include "widgets/LiveButton.h"

namespace kelvora {

SkinnedWindow::SkinnedWindow(QWidget* mainFrame)
    : QDialog(mainFrame, Qt::Dialog | Qt::FramelessWindowHint), frame(mainFrame) {}

QLabel* SkinnedWindow::addDecoration(const QString& pictureName, int x, int y) {
    auto* label = new QLabel(this);
    const QPixmap picture = artwork::picture(pictureName, devicePixelRatioF());
    label->setPixmap(picture);
    label->setAccessibleName(artwork::words(pictureName));
    // The label is sized in logical pixels: a pixmap of 200 x 80 with a device pixel ratio of 2
    // gets a label of 100 x 40.
    label->setGeometry(QRect(QPoint(x, y), picture.deviceIndependentSize().toSize()));
    return label;
}

LiveButton* SkinnedWindow::addCloseButton(mdlProc* tracker, int x, int y) {
    const qreal ratio = devicePixelRatioF();
    auto* button = new LiveButton(tracker, this);
    button->setBackColor(Qt::transparent);
    button->setPicture(artwork::picture(QStringLiteral("close_window"), ratio));
    button->setPictureOver(artwork::picture(QStringLiteral("close_window_over"), ratio));
    button->setAccessibleName(artwork::words(QStringLiteral("close_window")));
    button->move(x, y);
    connect(button, &LiveButton::Click, this, &QWidget::close);
    return button;
}

void SkinnedWindow::applySkin(const QImage& picture, int opacity, int widthPixels) {
    background = picture.convertToFormat(QImage::Format_RGB32);
    const int width = std::max(widthPixels, background.width());
    setFixedSize(width, background.height());

    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(artwork::kColourKey));
    setPalette(colours);

    // The whole window as drawn (picture, then the back colour to its right), with the key
    // pixels left out of the shape.
    QImage shape(size(), QImage::Format_RGB32);
    // Starting from the key colour leaves the columns right of a narrower picture in that colour,
    // so shapeOf leaves them out.
    shape.fill(artwork::kColourKey);
    QPainter painter(&shape);
    painter.drawImage(0, 0, background);
    painter.end();
    setMask(shapeOf(shape));

    // Out-of-range values are pulled to the nearest end, so 300 counts as 255; a level of 220
    // gives Qt about 0.86.
    opacityLevel = std::clamp(opacity, 0, 255);
    setWindowOpacity(opacityLevel / 255.0);
}

// Collects each row's runs of non-key pixels as rectangles one pixel high. In a row of key, key,
// red, red, key the run starts at 2 and ends before 4, which adds QRect(2, y, 2, 1). An image
// wholly in the key colour gives an empty region.
QRegion SkinnedWindow::shapeOf(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    QRegion shape;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        int x = 0;
        while (x < pixels.width()) {
            while (x < pixels.width() && line[x] == artwork::kColourKey) {
                ++x;
            }
            const int start = x;
            while (x < pixels.width() && line[x] != artwork::kColourKey) {
                ++x;
            }
            if (x > start) {
                shape += QRect(start, y, x - start, 1);
            }
        }
    }
    return shape;
}

void SkinnedWindow::addDragSource(QWidget* widget) {
    dragSources.insert(widget);
    widget->installEventFilter(this);
}

bool SkinnedWindow::isDragSource(const QWidget* widget) const {
    return dragSources.contains(widget);
}

void SkinnedWindow::centreOnMainFrame(int offsetTwips) {
    QRect around;
    if (frame != nullptr) {
        around = frame->frameGeometry();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        around = screen->availableGeometry();
    }
    // Uses the current width, so the size must be set first. With the frame at x 100, 800 wide,
    // and a window 475 wide, left is 100 + 400 - 237 = 263. Offsets under 15 twips divide to 0.
    const int left = around.x() + around.width() / 2 - width() / 2 + offsetTwips / kTwipsPerPixel;
    const int top = around.y() + around.height() / 2 - height() / 2;
    move(left, top);
}

void SkinnedWindow::Form_MouseDown(Qt::MouseButton button, const QPointF& globalPosition) {
    if (button != Qt::LeftButton) {
        return;
    }
    QWindow* window = windowHandle();
    if (window != nullptr && window->startSystemMove()) {
        return;
    }
    following = true;
    // Pointer at (500, 300) and window at (450, 280) give (50, 20); when the pointer reaches (510,
    // 300), followPointer moves the window to (460, 280).
    grabOffset = globalPosition.toPoint() - pos();
}

bool SkinnedWindow::followPointer(QEvent* event) {
    // The cast comes before the type is known, so `mouse` may be used only in the mouse cases
    // below.
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
        case QEvent::MouseMove:
            if (!following) {
                return false;
            }
            // A move without the left button means its release was not seen here, so the drag ends
            // instead of sticking to the pointer.
            if (!(mouse->buttons() & Qt::LeftButton)) {
                following = false;
                return false;
            }
            move(mouse->globalPosition().toPoint() - grabOffset);
            return true;
        case QEvent::MouseButtonRelease:
            if (!following || mouse->button() != Qt::LeftButton) {
                return false;
            }
            following = false;
            return true;
        default:
            return false;
    }
}

void SkinnedWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(artwork::kColourKey));
    painter.drawImage(0, 0, background);
}

void SkinnedWindow::mousePressEvent(QMouseEvent* event) {
    // Presses that other children ignored bubble up here; only the background itself and the
    // named drag sources move the window.
    const QWidget* child = childAt(event->position().toPoint());
    if (child != nullptr && !isDragSource(child)) {
        event->ignore();
        return;
    }
    Form_MouseDown(event->button(), event->globalPosition());
    event->accept();
}

void SkinnedWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!followPointer(event)) {
        QDialog::mouseMoveEvent(event);
    }
}

void SkinnedWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!followPointer(event)) {
        QDialog::mouseReleaseEvent(event);
    }
}

bool SkinnedWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched->isWidgetType() && isDragSource(static_cast<QWidget*>(watched))) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            // Qt sends a double click in place of the second press, so a quick second grab must
            // start a drag too.
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                Form_MouseDown(mouse->button(), mouse->globalPosition());
                // Consuming the left press keeps it from bubbling up to mousePressEvent, which
                // would start the move a second time.
                return mouse->button() == Qt::LeftButton;
            }
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease:
                return followPointer(event);
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kelvora
