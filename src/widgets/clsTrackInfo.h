#pragma once

#include <QObject>

class QWidget;

namespace kelvora {

/// The event object of one tracked window: mdlProc calls RaiseMouseHover when the pointer has
/// rested inside `hWnd` for `HoverTime` ms and RaiseMouseLeave when it leaves, and whoever owns
/// the object (a LiveButton) listens to the two signals.
class clsTrackInfo : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultHoverTimeMs = 400;

    explicit clsTrackInfo(QObject* parent = nullptr) : QObject(parent) {}

    /// The tracked window.
    QWidget* hWnd = nullptr;
    /// Rest time before MouseHover, read by every tracking request (so a change applies from
    /// the next mouse move, not to a rest already being timed).
    int HoverTime = kDefaultHoverTimeMs;

    void RaiseMouseHover() { emit MouseHover(); }
    void RaiseMouseLeave() { emit MouseLeave(); }

signals:
    void MouseHover();
    void MouseLeave();
};

}  // namespace kelvora
