#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace kelvora {

class LiveButton;
class mdlProc;

/// An image button of the artwork: face `face`, hover face `<face>_over` where there is one,
/// the form showing through its transparent parts, placed at `at` in `parent`. It is named for
/// assistive technology by `name`, or by the words on its face when `name` is empty. `tracker`
/// may be null (the button then raises no hover events).
LiveButton* imageButton(mdlProc* tracker, QWidget* parent, const QString& face,
                        const char* objectName, const QString& name = QString(),
                        QPoint at = QPoint());

/// A label of plain text (never read as markup) at `place` in `parent`.
QLabel* plainLabel(QWidget* parent, const char* objectName, const QString& words,
                   const QRect& place);

}  // namespace kelvora
