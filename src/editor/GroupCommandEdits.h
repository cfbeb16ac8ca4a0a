#pragma once

#include <QString>
#include <functional>

#include "editor/ListEdits.h"
#include "editor/frm_addcommand.h"
#include "editor/frm_addgroup.h"

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QWidget;

namespace kelvora {

class Dialogs;
class LiveButton;
class ListHistory;
class cls_command;
class cls_speech;

/// The editor window's controls that the group and command edits work on.
struct GroupCommandControls {
    QWidget* window;
    QComboBox* cmb_group;
    QListWidget* lst_commands;
    QListWidget* lst_keystrokes;
    QLabel* lbl_grp_help;
    LiveButton* cmd_addcommand;
    LiveButton* cmd_modifycommand;
    /// Refills lst_commands for the group chosen in cmb_group (the filter's Click handler).
    std::function<void()> refillCommands;
    /// Shows the selected command's keystrokes (lst_commands' Click handler).
    std::function<void()> showKeystrokes;
    /// Slides the keystroke panel out.
    std::function<void()> hideKeyPanel;
    /// Called after the list-wide options changed (may be empty).
    std::function<void()> optionsChanged = {};
};

/// The six edits of groups and commands in the editor window - add, edit and delete a spoken
/// command; add, rename and delete a group - and how the window and the grammar follow every
/// change of the list, whether it is made, undone or redone.
///
/// Each edit asks first (a dialog or a question), then hands one ListEdit to the history,
/// which changes the list; listChanged then brings the group filter, the command list and
/// the grammar in step. A refused or cancelled edit changes nothing. Group names are not
/// spoken, so group edits leave the grammar alone; a command added after the last is loaded
/// into the grammar on its own, and any other change of the commands rebuilds it.
class GroupCommandEdits : public ListEditTarget {
public:
    GroupCommandEdits(cls_command& list, cls_speech& speech, ListHistory& history, Dialogs& dialogs,
                      GroupCommandControls controls);

    void addCommand();
    void modifyCommand();
    void eraseCommand();
    void addGroup();
    void editGroup();
    void eraseGroup();

    /// The fields of the two dialogs, which keep their values from one use to the next.
    frm_addcommand::Fields addCommandFields;
    frm_addgroup::Fields addGroupFields;

    cls_command& editedList() override { return list_; }
    void listChanged(const ListChange& change) override;

private:
    void commandInserted(std::int32_t number);
    void commandModified(std::int32_t number);
    void commandErased(std::int32_t number);
    void groupInserted(std::int32_t number);
    void groupRenamed(std::int32_t number);
    void groupErased(std::int32_t number);
    void keystrokesChanged(std::int32_t number);

    /// Removes every grammar entry and loads one per command, in order.
    void rebuildGrammar();
    /// Whether the group filter shows command `number` ("All groups", or its group).
    bool filterShows(std::int32_t number) const;
    /// The command list entry of command `number`, or nullptr when it is not shown.
    QListWidgetItem* entryOf(std::int32_t number) const;
    /// Adds the entry of command `number` in list order.
    QListWidgetItem* insertEntry(std::int32_t number);
    /// Whether `name` equals (ignoring case) a group filter entry other than `except`.
    bool groupNameTaken(const QString& name, int except) const;

    cls_command& list_;
    cls_speech& speech_;
    ListHistory& history_;
    Dialogs& dialogs_;
    GroupCommandControls controls_;
};

}  // namespace kelvora
