#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include "editor/frm_addcommand.h"
#include "editor/frm_addgroup.h"
#include "model/LclWriter.h"
#include "model/cls_command.h"
#include "test_fra_main_fixture.h"
#include "widgets/LiveButton.h"

namespace kelvora::testing {

/// Runs `act` on the modal dialog of type T as soon as it shows, from inside the dialog's own
/// event loop. A dialog that is still open some seconds later (a test that forgot to close
/// it) is rejected, so a faulty test fails instead of hanging.
template <typename T>
void whenShown(std::function<void(T&)> act) {
    auto* timer = new QTimer;
    timer->setInterval(2);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, waited] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<T*>(modal); dialog != nullptr && *waited >= 0) {
            *waited = -1;
            act(*dialog);
            if (dialog->isVisible()) {
                QTimer::singleShot(5000, dialog, [dialog] {
                    ADD_FAILURE() << "the dialog was left open";
                    dialog->reject();
                });
            }
            timer->stop();
            timer->deleteLater();
        } else if (*waited >= 0 && ++*waited > 2500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

/// A key pressed and released on `target`.
inline void tapKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

/// The editor on fakes, with helpers that answer the edit dialogs.
class EditTest : public EditorTest {
protected:
    /// Presses `button` and answers "Add command" with `text` in group entry `groupEntry` (or
    /// the preselected group), then Add.
    void addCommand(LiveButton* button, const std::string& text,
                    std::optional<int> groupEntry = std::nullopt) {
        whenShown<frm_addcommand>([=](frm_addcommand& dialog) {
            dialog.txt_command->setText(QString::fromStdString(text));
            if (groupEntry) {
                dialog.cmb_group->setCurrentIndex(*groupEntry);
            }
            emit dialog.cmd_add->Click();
        });
        emit button->Click();
    }

    /// Presses `button` and answers "Add group" with `name`, then Add.
    void addGroup(LiveButton* button, const std::string& name) {
        whenShown<frm_addgroup>([=](frm_addgroup& dialog) {
            dialog.txt_group->setText(QString::fromStdString(name));
            emit dialog.cmd_add->Click();
        });
        emit button->Click();
    }

    /// The command number the grammar reports for `phrase`; nothing when it is not heard.
    std::optional<int> heardAs(const std::string& phrase) const {
        const auto result = engine_.match({phrase});
        if (!result || result->Properties.size() != 1) {
            return std::nullopt;
        }
        return result->Properties.front().Value;
    }

    /// The list in its file form.
    static std::string bytes(const fra_main& list) { return writeCommandListBytes(*list.oCommand); }

    /// Selects group filter entry `index`, as a click on it does.
    static void chooseGroup(fra_main& list, int index) { list.cmb_group->setCurrentIndex(index); }
};

}  // namespace kelvora::testing
