#include "editor/GroupCommandEdits.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>

#include "editor/ListHistory.h"
#include "model/cls_command.h"
#include "platform/Dialogs.h"
#include "speech/cls_speech.h"
#include "widgets/LiveButton.h"

namespace kelvora {

namespace {

constexpr char kGroupTakenText[] = "Another group already exists by that name";
constexpr char kNotAddedTitle[] = "NOT ADDED";
constexpr char kNotModifiedTitle[] = "NOT MODIFIED";
constexpr char kDeleteCommandTitle[] = "DELETE COMMAND";
constexpr char kEraseGroupTitle[] = "ERASE GROUP";

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

int itemNumber(const QListWidgetItem* item) {
    return item->data(Qt::UserRole).toInt();
}

QString quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

}  // namespace

GroupCommandEdits::GroupCommandEdits(cls_command& list, cls_speech& speech, ListHistory& history,
                                     Dialogs& dialogs, GroupCommandControls controls)
    : list_(list),
      speech_(speech),
      history_(history),
      dialogs_(dialogs),
      controls_(std::move(controls)) {}

// --- the edits, as the user asks for them

void GroupCommandEdits::addCommand() {
    controls_.cmd_addcommand->RevertPicture();
    addCommandFields.GroupNr =
        static_cast<std::int16_t>(controls_.cmb_group->currentData().toInt());
    frm_addcommand dialog(addCommandFields, list_, dialogs_, controls_.window);
    dialog.exec();
    if (addCommandFields.Cancelled) {
        return;
    }
    // The same text in another case is silently not added; the dialog's field keeps it, so
    // the next "Add command" opens with it.
    const QString wanted = fromUtf8(addCommandFields.Command).toUpper();
    for (const CommandRecord& command : list_.cCommands) {
        if (fromUtf8(command.commandString).toUpper() == wanted) {
            return;
        }
    }
    const std::int32_t number = list_.commandCount() + 1;
    history_.push(new InsertCommandEdit(
        *this, number, CommandRecord{addCommandFields.Command, dialog.chosenGroup()}, KeyList{},
        QObject::tr("Add command %1").arg(quoted(fromUtf8(addCommandFields.Command)))));
    addCommandFields.Command.clear();
}

void GroupCommandEdits::modifyCommand() {
    QListWidgetItem* selected = controls_.lst_commands->currentItem();
    if (controls_.lst_commands->count() == 0 || selected == nullptr || !selected->isSelected()) {
        return;
    }
    const std::int32_t number = itemNumber(selected);
    const CommandRecord* current = list_.command(number);
    if (current == nullptr) {
        return;
    }
    addCommandFields.Command = selected->text().toStdString();
    addCommandFields.GroupNr = static_cast<std::int16_t>(current->groupNumber);
    controls_.cmd_modifycommand->RevertPicture();
    frm_addcommand dialog(addCommandFields, list_, dialogs_, controls_.window);
    dialog.exec();
    if (addCommandFields.Cancelled) {
        return;
    }
    // Editing is not checked against the other commands: two may end up with the same text.
    history_.push(new ModifyCommandEdit(
        *this, number, CommandRecord{addCommandFields.Command, dialog.chosenGroup()},
        QObject::tr("Edit command %1").arg(quoted(fromUtf8(addCommandFields.Command)))));
    addCommandFields.Command.clear();
    addCommandFields.GroupNr = 0;
}

void GroupCommandEdits::eraseCommand() {
    QListWidgetItem* selected = controls_.lst_commands->currentItem();
    if (controls_.lst_commands->count() == 0 || selected == nullptr || !selected->isSelected()) {
        return;
    }
    const QString text = selected->text();
    const std::string question = "Delete command '" + text.toStdString() + "'?";
    if (dialogs_.showMessage(question, kDeleteCommandTitle, MessageIcon::Question,
                             MessageButtons::OkCancel) != MessageAnswer::Ok) {
        return;
    }
    history_.push(new EraseCommandEdit(*this, itemNumber(selected),
                                       QObject::tr("Delete command %1").arg(quoted(text))));
}

void GroupCommandEdits::addGroup() {
    frm_addgroup dialog(addGroupFields, dialogs_, controls_.window);
    dialog.exec();
    if (addGroupFields.Cancelled) {
        return;
    }
    const QString name = fromUtf8(addGroupFields.Group);
    if (groupNameTaken(name, -1)) {
        dialogs_.showMessage(kGroupTakenText, kNotAddedTitle, MessageIcon::Warning,
                             MessageButtons::Ok);
    } else {
        history_.push(new InsertGroupEdit(*this, list_.groupCount() + 1, addGroupFields.Group, {},
                                          QObject::tr("Add group %1").arg(quoted(name))));
    }
    addGroupFields.Group.clear();
}

void GroupCommandEdits::editGroup() {
    const int position = controls_.cmb_group->currentIndex();
    if (position <= 0) {
        return;
    }
    const std::int32_t number = controls_.cmb_group->itemData(position).toInt();
    controls_.lbl_grp_help->clear();
    addGroupFields.Group = controls_.cmb_group->itemText(position).toStdString();
    frm_addgroup dialog(addGroupFields, dialogs_, controls_.window);
    dialog.exec();
    if (addGroupFields.Cancelled) {
        return;
    }
    const QString name = fromUtf8(addGroupFields.Group);
    // The group's own entry does not count: a new case of the same name is a rename.
    if (groupNameTaken(name, position)) {
        dialogs_.showMessage(kGroupTakenText, kNotModifiedTitle, MessageIcon::Warning,
                             MessageButtons::Ok);
        return;
    }
    history_.push(new RenameGroupEdit(*this, number, addGroupFields.Group,
                                      QObject::tr("Rename group %1").arg(quoted(name))));
    addGroupFields.Group.clear();
}

void GroupCommandEdits::eraseGroup() {
    const int position = controls_.cmb_group->currentIndex();
    if (position <= 0) {
        return;
    }
    controls_.lbl_grp_help->clear();
    const QString name = controls_.cmb_group->itemText(position);
    const std::string question = "Are you sure you want to delete group \"" + name.toStdString() +
                                 "\"?\r\nAll commands in the group will be assigned to no group.";
    if (dialogs_.showMessage(question, kEraseGroupTitle, MessageIcon::Warning,
                             MessageButtons::YesNo) != MessageAnswer::Yes) {
        return;
    }
    history_.push(new EraseGroupEdit(*this, controls_.cmb_group->itemData(position).toInt(),
                                     QObject::tr("Delete group %1").arg(quoted(name))));
}

bool GroupCommandEdits::groupNameTaken(const QString& name, int except) const {
    const QString wanted = name.toUpper();
    for (int index = 0; index < controls_.cmb_group->count(); ++index) {
        if (index != except && controls_.cmb_group->itemText(index).toUpper() == wanted) {
            return true;
        }
    }
    return false;
}

// --- how the window and the grammar follow a change

void GroupCommandEdits::listChanged(const ListChange& change) {
    switch (change.kind) {
        case ListChange::Kind::CommandInserted:
            commandInserted(change.number);
            break;
        case ListChange::Kind::CommandModified:
            commandModified(change.number);
            break;
        case ListChange::Kind::CommandErased:
            commandErased(change.number);
            break;
        case ListChange::Kind::GroupInserted:
            groupInserted(change.number);
            break;
        case ListChange::Kind::GroupRenamed:
            groupRenamed(change.number);
            break;
        case ListChange::Kind::GroupErased:
            groupErased(change.number);
            break;
        case ListChange::Kind::KeystrokesChanged:
            keystrokesChanged(change.number);
            break;
        case ListChange::Kind::OptionsChanged:
            // The recogniser keeps its own copy of the activation settings; the activation
            // poll takes them up at its next tick. The confidence switch is read from the list.
            speech_.vActivationType = list_.vActivationType;
            speech_.vActivationKey = list_.vActivationKey;
            if (controls_.optionsChanged) {
                controls_.optionsChanged();
            }
            break;
    }
}

void GroupCommandEdits::commandInserted(std::int32_t number) {
    if (number == list_.commandCount()) {
        speech_.LoadGrammarItem(list_.command(number)->commandString,
                                static_cast<std::int16_t>(number));
        speech_.CommitGrammar();
    } else {
        rebuildGrammar();
    }
    QListWidget* commands = controls_.lst_commands;
    for (int row = 0; row < commands->count(); ++row) {
        QListWidgetItem* item = commands->item(row);
        if (itemNumber(item) >= number) {
            item->setData(Qt::UserRole, itemNumber(item) + 1);
        }
    }
    if (filterShows(number)) {
        // Selecting it shows its keystrokes and the keystroke panel.
        commands->setCurrentItem(insertEntry(number));
    }
}

void GroupCommandEdits::commandModified(std::int32_t number) {
    rebuildGrammar();
    // The keystrokes and the panel stay as they are, even when the entry leaves the list.
    const QSignalBlocker quiet(controls_.lst_commands);
    QListWidgetItem* entry = entryOf(number);
    if (!filterShows(number)) {
        delete entry;
    } else if (entry != nullptr) {
        entry->setText(fromUtf8(list_.command(number)->commandString));
    } else {
        insertEntry(number);
    }
}

void GroupCommandEdits::commandErased(std::int32_t number) {
    QListWidget* commands = controls_.lst_commands;
    bool wasSelected = false;
    {
        const QSignalBlocker quiet(commands);
        if (QListWidgetItem* entry = entryOf(number)) {
            wasSelected = entry->isSelected() || commands->currentItem() == entry;
            delete entry;
        }
        for (int row = 0; row < commands->count(); ++row) {
            QListWidgetItem* item = commands->item(row);
            if (itemNumber(item) > number) {
                item->setData(Qt::UserRole, itemNumber(item) - 1);
            }
        }
    }
    rebuildGrammar();
    if (wasSelected || commands->selectedItems().isEmpty()) {
        commands->setCurrentRow(-1);
        controls_.lst_keystrokes->clear();
        controls_.hideKeyPanel();
    }
}

void GroupCommandEdits::groupInserted(std::int32_t number) {
    QComboBox* groups = controls_.cmb_group;
    const QSignalBlocker quiet(groups);
    for (int index = 1; index < groups->count(); ++index) {
        if (groups->itemData(index).toInt() >= number) {
            groups->setItemData(index, groups->itemData(index).toInt() + 1);
        }
    }
    groups->insertItem(number, fromUtf8(*list_.group(number)), number);
    // A new group shows its commands: none for an added one, its old ones when an erasure is
    // undone.
    groups->setCurrentIndex(number);
    controls_.refillCommands();
}

void GroupCommandEdits::groupRenamed(std::int32_t number) {
    controls_.cmb_group->setItemText(number, fromUtf8(*list_.group(number)));
}

void GroupCommandEdits::groupErased(std::int32_t number) {
    QComboBox* groups = controls_.cmb_group;
    const QSignalBlocker quiet(groups);
    for (int index = number + 1; index < groups->count(); ++index) {
        groups->setItemData(index, groups->itemData(index).toInt() - 1);
    }
    groups->removeItem(number);
    groups->setCurrentIndex(0);
    controls_.refillCommands();
}

void GroupCommandEdits::keystrokesChanged(std::int32_t number) {
    const QListWidgetItem* selected = controls_.lst_commands->currentItem();
    if (selected != nullptr && selected->isSelected() && itemNumber(selected) == number) {
        controls_.showKeystrokes();
    }
}

void GroupCommandEdits::rebuildGrammar() {
    speech_.RemoveAllGrammar();
    for (std::int32_t i = 1; i <= list_.commandCount(); ++i) {
        speech_.LoadGrammarItem(list_.command(i)->commandString, static_cast<std::int16_t>(i));
    }
    speech_.CommitGrammar();
}

bool GroupCommandEdits::filterShows(std::int32_t number) const {
    const CommandRecord* command = list_.command(number);
    return command != nullptr &&
           (controls_.cmb_group->currentIndex() == 0 ||
            command->groupNumber == controls_.cmb_group->currentData().toInt());
}

QListWidgetItem* GroupCommandEdits::entryOf(std::int32_t number) const {
    for (int row = 0; row < controls_.lst_commands->count(); ++row) {
        QListWidgetItem* item = controls_.lst_commands->item(row);
        if (itemNumber(item) == number) {
            return item;
        }
    }
    return nullptr;
}

QListWidgetItem* GroupCommandEdits::insertEntry(std::int32_t number) {
    QListWidget* commands = controls_.lst_commands;
    int row = 0;
    while (row < commands->count() && itemNumber(commands->item(row)) < number) {
        ++row;
    }
    auto* item = new QListWidgetItem(fromUtf8(list_.command(number)->commandString));
    item->setData(Qt::UserRole, number);
    commands->insertItem(row, item);
    return item;
}

}  // namespace kelvora
