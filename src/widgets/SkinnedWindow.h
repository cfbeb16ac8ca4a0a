#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QSet>

class QLabel;

namespace kelvora {

class LiveButton;
class mdlProc;

/// A borderless pop-up whose shape and look come from a background picture: the picture's
/// areas in the colour key RGB(255, 0, 128) are cut out of the window, the rest is drawn with
/// the window's opacity, and the user moves the window by dragging its background (or one of
/// the pictures and labels named as drag sources) with the left button.
///
/// The cut is a window mask, so it holds on a desktop without a compositor; the opacity shows
/// only where the desktop composites. Moving asks the window system to move the window
/// (QWindow::startSystemMove, the equivalent of dragging a title bar); where it cannot (a bare
/// X server with no window manager, the offscreen platform) the window follows the pointer
/// itself until the button is released.
class SkinnedWindow : public QDialog {
    Q_OBJECT
public:
    /// Twips per pixel at the resolution the windows are designed for.
    static constexpr int kTwipsPerPixel = 15;

    explicit SkinnedWindow(QWidget* mainFrame);

    /// The background picture (`picBackground`): key areas exactly the colour key.
    const QImage& picBackground() const { return background; }
    /// Opacity from 0 (transparent) to 255 (opaque).
    int opacity() const { return opacityLevel; }
    /// The main frame this window centres on; may be null.
    QWidget* mainFrame() const { return frame; }

    /// Moves the window so that its centre lies on the centre of the main frame's outer
    /// rectangle, `offsetTwips` to the right of it (negative: to the left). Without a main
    /// frame it centres on the screen.
    void centreOnMainFrame(int offsetTwips = 0);

    /// The pixels of `image` that are not exactly the colour key.
    static QRegion shapeOf(const QImage& image);

protected:
    /// Skinned-window set-up: window size from the picture (or `widthPixels` when that is
    /// wider: the strip right of the picture shows the back colour, the key, and is cut),
    /// the picture as the window's own picture, the key as back colour, the shape mask and
    /// the opacity.
    void applySkin(const QImage& picture, int opacity, int widthPixels = 0);
    /// Presses of the left button on `widget` drag the window, as on the background itself.
    void addDragSource(QWidget* widget);

    /// A picture of the artwork at (x, y) in its own size.
    QLabel* addDecoration(const QString& pictureName, int x, int y);
    /// The "Close this window" button at (x, y); a click closes the window.
    LiveButton* addCloseButton(mdlProc* tracker, int x, int y);

    /// MouseDown of the window and of its drag sources: the left button starts moving the
    /// window, other buttons do nothing.
    void Form_MouseDown(Qt::MouseButton button, const QPointF& globalPosition);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isDragSource(const QWidget* widget) const;
    bool followPointer(QEvent* event);

    QWidget* frame;
    QImage background;
    int opacityLevel = 255;
    QSet<const QWidget*> dragSources;
    bool following = false;
    QPoint grabOffset;
};

}  // namespace kelvora
