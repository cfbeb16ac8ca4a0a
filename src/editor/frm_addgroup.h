#pragma once

#include <string>

#include "editor/EntryDialog.h"

namespace kelvora {

/// "Add group": asks for a group name, for adding a group and for renaming one. Checking the
/// name against the other groups and changing the list is its caller's work. It refuses an
/// entry of spaces only ("MISSING INPUT") and a name the list file cannot hold; anything else
/// is passed on exactly as typed, spaces included.
class frm_addgroup : public EntryDialog {
    Q_OBJECT
public:
    /// The dialog's public fields, kept by the caller across uses (see frm_addcommand).
    struct Fields {
        bool Cancelled = false;
        /// In: the name to show (empty when adding). Out: the name as typed when accepted, ""
        /// when cancelled.
        std::string Group;
    };

    frm_addgroup(Fields& fields, Dialogs& dialogs, QWidget* parent);

    void cmd_add_Click() override;
    void cmd_cancel_Click() override;

    QLineEdit* txt_group = nullptr;

private:
    Fields& fields_;
};

}  // namespace kelvora
