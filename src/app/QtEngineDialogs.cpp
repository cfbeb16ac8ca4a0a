/*
 * Maps the dialog type named by the engine to a window and runs it; a type added to offers needs a
 * branch in show too, which otherwise does nothing.
 */
#include "app/QtEngineDialogs.h"

#include <QWidget>

#include "speech/frm_mictraining.h"
#include "speech/frm_recoprofile.h"
#include "speech/frm_usertraining.h"

namespace kelvora {

QtEngineDialogs::QtEngineDialogs(SettingsStore& settings, Dialogs& dialogs)
    : settings_(settings), dialogs_(dialogs) {}

bool QtEngineDialogs::offers(const std::string& typeOfUI) const {
    return typeOfUI == kMicTrainingUI || typeOfUI == kUserTrainingUI ||
           typeOfUI == kRecoProfilePropertiesUI;
}

void QtEngineDialogs::show(std::uintptr_t ownerWindow, const std::string& title,
                           const std::string& typeOfUI, EngineDialogHost& engine) {
    // QWidget::find gives null for an unknown id, and the dialog then opens without a parent.
    QWidget* owner = ownerWindow != 0 ? QWidget::find(static_cast<WId>(ownerWindow)) : nullptr;
    if (typeOfUI == kMicTrainingUI) {
        // exec blocks until the dialog closes, so it can live on the stack and borrow the engine
        // for that time.
        frm_mictraining dialog(settings_, dialogs_, engine, owner, QString::fromStdString(title));
        dialog.exec();
    } else if (typeOfUI == kUserTrainingUI) {
        frm_usertraining dialog(dialogs_, engine, owner, QString::fromStdString(title));
        dialog.exec();
    } else if (typeOfUI == kRecoProfilePropertiesUI) {
        frm_recoprofile dialog(settings_, dialogs_, engine, owner, QString::fromStdString(title));
        dialog.exec();
    }
}

}  // namespace kelvora
