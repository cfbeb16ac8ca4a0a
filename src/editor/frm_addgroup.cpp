/*
 * Shows the group name from the caller's Fields for editing, and writes the outcome back there
 * before ending the dialog.
 */
#include "editor/frm_addgroup.h"

#include <QLineEdit>

namespace kelvora {

namespace {

constexpr char kMissingGroup[] = "Please, enter the group's name";

}  // namespace

frm_addgroup::frm_addgroup(Fields& fields, Dialogs& dialogs, QWidget* parent)
    : EntryDialog(dialogs, QStringLiteral("Add group"), 120, parent), fields_(fields) {
    setObjectName(QStringLiteral("frm_addgroup"));
    txt_group = addEntry("txt_group", tr("Group name"), 14);
    addButtons(74);
    if (!fields_.Group.empty()) {
        txt_group->setText(QString::fromStdString(fields_.Group));
    }
}

void frm_addgroup::cmd_add_Click() {
    // On refusal the name and flag in Fields stay as they were.
    if (!entryAcceptable(kMissingGroup)) {
        return;
    }
    fields_.Cancelled = false;
    fields_.Group = txt_group->text().toStdString();
    done(QDialog::Accepted);
}

void frm_addgroup::cmd_cancel_Click() {
    // This also drops the name passed in, which is gone from Fields after a cancelled rename.
    fields_.Group.clear();
    fields_.Cancelled = true;
    done(QDialog::Rejected);
}

}  // namespace kelvora
