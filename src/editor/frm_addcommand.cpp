/*
 * Lets the user edit a command's text and pick its group, handing the outcome back through the
 * caller's Fields. The constructor builds the controls and loads them at once, so Fields must hold
 * its inputs by then. Add and Cancel write the text and the Cancelled flag before ending the
 * dialog. The group goes back only through chosenGroup(), which needs the dialog still alive.
 */
#include "editor/frm_addcommand.h"

#include <QComboBox>
#include <QLineEdit>

#include "model/cls_command.h"

namespace kelvora {

namespace {

constexpr char kNoGroup[] = "--- None ---";
constexpr char kMissingCommand[] = "Please, enter the spoken command to recognize";

}  // namespace

frm_addcommand::frm_addcommand(Fields& fields, const cls_command& list, Dialogs& dialogs,
                               QWidget* parent)
    : EntryDialog(dialogs, QStringLiteral("Add command"), 180, parent),
      fields_(fields),
      list_(list) {
    setObjectName(QStringLiteral("frm_addcommand"));
    txt_command = addEntry("txt_command", tr("Spoken command"), 14);
    cmb_group = new QComboBox(this);
    cmb_group->setObjectName(QStringLiteral("cmb_group"));
    cmb_group->setGeometry(20, 88, kWidth - 40, 28);
    addLabel(tr("Group"), 68, cmb_group);
    actOnKeyRelease(cmb_group);
    addButtons(134);
    // The load fills the controls made above, so it has to come last.
    Form_Load();
}

void frm_addcommand::Form_Load() {
    fillGroupChoice();
    // Forward from "--- None ---" to the entry of GroupNr; a number no entry carries (not
    // possible with a consistent list) leaves "--- None ---".
    for (int index = 0; index < cmb_group->count(); ++index) {
        if (cmb_group->itemData(index).toInt() == fields_.GroupNr) {
            cmb_group->setCurrentIndex(index);
            break;
        }
    }
    if (!fields_.Command.empty()) {
        txt_command->setText(QString::fromStdString(fields_.Command));
    }
}

void frm_addcommand::fillGroupChoice() {
    cmb_group->addItem(QLatin1String(kNoGroup), 0);
    for (std::int32_t g = 1; g <= list_.groupCount(); ++g) {
        // The group number travels as item data, which Form_Load matches against GroupNr.
        cmb_group->addItem(QString::fromStdString(*list_.group(g)), g);
    }
    cmb_group->setCurrentIndex(0);
}

std::int16_t frm_addcommand::chosenGroup() const {
    // With no entry selected, the invalid QVariant converts to 0, the same as no group.
    return static_cast<std::int16_t>(cmb_group->currentData().toInt());
}

void frm_addcommand::cmd_add_Click() {
    // A refused entry returns before any field is written.
    if (!entryAcceptable(kMissingCommand)) {
        return;
    }
    fields_.Cancelled = false;
    fields_.Command = txt_command->text().toStdString();
    txt_command->clear();
    done(QDialog::Accepted);
}

void frm_addcommand::cmd_cancel_Click() {
    fields_.Cancelled = true;
    fields_.Command.clear();
    txt_command->clear();
    done(QDialog::Rejected);
}

}  // namespace kelvora
