/*
 * Builds two stock parts of a form, picture buttons and plain text labels, already named, placed
 * and owned by the parent widget passed in.
 */
#include "widgets/FormParts.h"

#include <QLabel>

#include "widgets/Artwork.h"
#include "widgets/LiveButton.h"

namespace kelvora {

LiveButton* imageButton(mdlProc* tracker, QWidget* parent, const QString& face,
                        const char* objectName, const QString& name, QPoint at) {
    auto* button = new LiveButton(tracker, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setBackColor(Qt::transparent);
    // The parent must not be null here: its pixel ratio sets the resolution at which both faces
    // are rendered.
    const qreal ratio = parent->devicePixelRatioF();
    button->setPicture(artwork::picture(face, ratio));
    const QPixmap over = artwork::picture(face + QStringLiteral("_over"), ratio);
    if (!over.isNull()) {
        button->setPictureOver(over);
    }
    button->setAccessibleName(name.isEmpty() ? artwork::words(face) : name);
    button->move(at);
    return button;
}

QLabel* plainLabel(QWidget* parent, const char* objectName, const QString& words,
                   const QRect& place) {
    auto* label = new QLabel(words, parent);
    label->setObjectName(QLatin1String(objectName));
    // QLabel's default format guesses, and would render words that look like HTML as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(place);
    return label;
}

}  // namespace kelvora
