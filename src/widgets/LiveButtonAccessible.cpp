#include "widgets/LiveButtonAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <mutex>

#include "widgets/LiveButton.h"

namespace kelvora {

namespace {

class LiveButtonAccessible : public QAccessibleWidget {
public:
    explicit LiveButtonAccessible(LiveButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        QString result = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && result.isEmpty()) {
            result = widget()->toolTip();
        }
        return result;
    }

    // The face is a picture inside the button; to a screen reader the button is one thing.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QStringList actionNames() const override {
        if (!widget()->isEnabled()) {
            return QAccessibleWidget::actionNames();
        }
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction() && widget()->isEnabled()) {
            // The click comes from the event loop, not from inside the request: a click that
            // opens a modal dialog must not keep the assistive tool waiting for its answer
            // until the dialog closes.
            QMetaObject::invokeMethod(
                widget(), [button = static_cast<LiveButton*>(widget())] { emit button->Click(); },
                Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override {
        if (actionName == pressAction()) {
            return {QStringLiteral("Return")};
        }
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }
};

QAccessibleInterface* liveButtonFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("kelvora::LiveButton") && object != nullptr &&
        object->isWidgetType()) {
        return new LiveButtonAccessible(static_cast<LiveButton*>(object));
    }
    return nullptr;
}

}  // namespace

void installLiveButtonAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(liveButtonFactory); });
}

}  // namespace kelvora
