#pragma once

#include <cstdint>
#include <string>

#include "editor/EntryDialog.h"

class QComboBox;

namespace kelvora {

class cls_command;

/// "Add command": asks for a spoken command and the group it belongs to, for adding a command
/// and for editing one. It only reads the list's groups; checking the text against the other
/// commands and changing the list is its caller's work. It refuses an entry of spaces only
/// ("MISSING INPUT") and a text the list file cannot hold; anything else is passed on exactly
/// as typed, spaces included.
class frm_addcommand : public EntryDialog {
    Q_OBJECT
public:
    /// The dialog's public fields. They outlive the dialog: the caller keeps them, sets the
    /// inputs before the dialog is made and reads the results after it has hidden itself, so a
    /// text the caller leaves in Command shows again the next time the dialog opens.
    struct Fields {
        /// Left with Cancel, Escape or the window's close button.
        bool Cancelled = false;
        /// In: the text to show (empty for a new command). Out: the text as typed when
        /// accepted, "" when cancelled.
        std::string Command;
        /// In: the group to preselect (0 = none). The dialog does not change it.
        std::int16_t GroupNr = 0;
    };

    /// Runs the load: fills the group choice from `list` and the text box from `fields`.
    frm_addcommand(Fields& fields, const cls_command& list, Dialogs& dialogs, QWidget* parent);

    /// The group chosen: the item number of the selected entry of cmb_group (0 = none).
    std::int16_t chosenGroup() const;

    void cmd_add_Click() override;
    void cmd_cancel_Click() override;

    QLineEdit* txt_command = nullptr;
    QComboBox* cmb_group = nullptr;

private:
    void Form_Load();
    void fillGroupChoice();

    Fields& fields_;
    const cls_command& list_;
};

}  // namespace kelvora
