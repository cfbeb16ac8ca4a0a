#pragma once

// Input events for widget tests, sent the way the window system's events arrive: through
// QApplication, so event filters (the hover tracker, drag sources) see them first. Waiting
// uses the timing helpers that Qt's core and widgets modules carry.

#include <QtCore/qtestsupport_core.h>
#include <QtWidgets/qtestsupport_widgets.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <optional>

namespace kelvora::test {

inline void keyClick(QWidget* target, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

/// A mouse event at `at` (widget coordinates) whose global position is `global`, or the
/// widget's mapping of `at` when `global` is not given.
inline void mouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
                  QPoint at, std::optional<QPoint> global = std::nullopt) {
    QMouseEvent event(type, QPointF(at), QPointF(global.value_or(target->mapToGlobal(at))), button,
                      held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

inline void press(QWidget* target, Qt::MouseButton button, QPoint at) {
    mouse(target, QEvent::MouseButtonPress, button, button, at);
}
inline void release(QWidget* target, Qt::MouseButton button, QPoint at) {
    mouse(target, QEvent::MouseButtonRelease, button, Qt::NoButton, at);
}
inline void click(QWidget* target, Qt::MouseButton button, QPoint at) {
    press(target, button, at);
    release(target, button, at);
}
/// Press, release, then the second press as a double click, and its release.
inline void doubleClick(QWidget* target, Qt::MouseButton button, QPoint at) {
    click(target, button, at);
    mouse(target, QEvent::MouseButtonDblClick, button, button, at);
    release(target, button, at);
}

}  // namespace kelvora::test
