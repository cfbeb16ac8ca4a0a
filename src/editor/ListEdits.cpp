/*
 * Applies, reverts and repeats single changes to an open command list. The undo stack calls redo()
 * when an edit is pushed and again on later redos, so constructors only store their arguments and,
 * in some edits, the values to go back to; the list itself is first altered in redo(). Edits reach
 * the list through list(), keep copies of what the reverse step needs, and finish in report().
 * They address items by number, which works because the stack undoes and redoes in strict order,
 * so the numbering at each step is what it was when the edit was first made.
 */
#include "editor/ListEdits.h"

#include <utility>

#include "model/cls_command.h"

namespace kelvora {

// A refused change returns before listChanged(), so whoever shows the list never follows a change
// that did not happen.
void ListEdit::report(bool done, ListChange change) {
    if (!done) {
        setObsolete(true);
        return;
    }
    target_.listChanged(change);
}

InsertCommandEdit::InsertCommandEdit(ListEditTarget& target, std::int32_t number,
                                     CommandRecord record, KeyList keys, const QString& text)
    : ListEdit(target, text), number_(number), record_(std::move(record)), keys_(std::move(keys)) {}

// The record and keystrokes stay in the edit after the insertion, since an undo followed by a redo
// has to insert them again.
void InsertCommandEdit::redo() {
    report(list().insertCommand(number_, record_, keys_),
           {ListChange::Kind::CommandInserted, number_});
}

void InsertCommandEdit::undo() {
    // Later edits were undone first, so the command is as it was inserted, apart from
    // keystroke edits that were undone too.
    if (const KeyList* keys = list().keys(number_)) {
        // The copy has to be made before the erase below: afterwards number_ names the next
        // command or none at all. A later redo then inserts the keystrokes as they stood here.
        keys_ = *keys;
    }
    report(list().eraseCommand(number_), {ListChange::Kind::CommandErased, number_});
}

EraseCommandEdit::EraseCommandEdit(ListEditTarget& target, std::int32_t number, const QString& text)
    : ListEdit(target, text), number_(number) {}

// The contents are read here and not in the constructor, so each redo saves the command as it
// stands at that moment. Both lookups must succeed before anything is copied or erased.
void EraseCommandEdit::redo() {
    const CommandRecord* record = list().command(number_);
    const KeyList* keys = list().keys(number_);
    if (record == nullptr || keys == nullptr) {
        report(false, {ListChange::Kind::CommandErased, number_});
        return;
    }
    record_ = *record;
    keys_ = *keys;
    report(list().eraseCommand(number_), {ListChange::Kind::CommandErased, number_});
}

// Erasing command 3 of 5 leaves the old command 4 standing as 3; inserting at 3 again moves it
// back to 4, so the numbering is restored along with the contents.
void EraseCommandEdit::undo() {
    report(list().insertCommand(number_, record_, keys_),
           {ListChange::Kind::CommandInserted, number_});
}

// The old record is taken at construction, so the edit should be pushed before anything else
// changes the command. If the number does not exist, before_ stays default and redo() depends on
// the list to refuse the change.
ModifyCommandEdit::ModifyCommandEdit(ListEditTarget& target, std::int32_t number,
                                     CommandRecord record, const QString& text)
    : ListEdit(target, text), number_(number), after_(std::move(record)) {
    if (const CommandRecord* current = list().command(number)) {
        before_ = *current;
    }
}

void ModifyCommandEdit::redo() {
    apply(after_);
}

void ModifyCommandEdit::undo() {
    apply(before_);
}

// Serves both directions. Only the text and the group number are handed to the list; anything else
// in the record is not applied.
void ModifyCommandEdit::apply(const CommandRecord& record) {
    report(list().modifyCommand(number_, record.commandString, record.groupNumber),
           {ListChange::Kind::CommandModified, number_});
}

InsertGroupEdit::InsertGroupEdit(ListEditTarget& target, std::int32_t number, std::string name,
                                 std::vector<std::int32_t> members, const QString& text)
    : ListEdit(target, text),
      number_(number),
      name_(std::move(name)),
      members_(std::move(members)) {}

void InsertGroupEdit::redo() {
    report(list().insertGroup(number_, name_, members_),
           {ListChange::Kind::GroupInserted, number_});
}

void InsertGroupEdit::undo() {
    // Membership is read before the erase, because erasing the group detaches its commands and the
    // list could no longer tell which belonged to it. A later redo passes these numbers back in.
    members_ = list().commandsInGroup(number_);
    report(list().eraseGroup(number_), {ListChange::Kind::GroupErased, number_});
}

EraseGroupEdit::EraseGroupEdit(ListEditTarget& target, std::int32_t number, const QString& text)
    : ListEdit(target, text), number_(number) {}

// A null name means there is no such group, and the edit is given up with nothing saved. Otherwise
// name and members are both copied while the group still exists, as undo() has no other source for
// them.
void EraseGroupEdit::redo() {
    const std::string* name = list().group(number_);
    if (name == nullptr) {
        report(false, {ListChange::Kind::GroupErased, number_});
        return;
    }
    name_ = *name;
    members_ = list().commandsInGroup(number_);
    report(list().eraseGroup(number_), {ListChange::Kind::GroupErased, number_});
}

void EraseGroupEdit::undo() {
    report(list().insertGroup(number_, name_, members_),
           {ListChange::Kind::GroupInserted, number_});
}

// As with ModifyCommandEdit, the value to go back to is read at construction, before the first
// redo() overwrites it.
RenameGroupEdit::RenameGroupEdit(ListEditTarget& target, std::int32_t number, std::string name,
                                 const QString& text)
    : ListEdit(target, text), number_(number), after_(std::move(name)) {
    if (const std::string* current = list().group(number)) {
        before_ = *current;
    }
}

void RenameGroupEdit::redo() {
    apply(after_);
}

void RenameGroupEdit::undo() {
    apply(before_);
}

// The group keeps its place and number: its entry in the list of groups is replaced.
void RenameGroupEdit::apply(const std::string& name) {
    std::vector<std::string>& groups = list().cGroups;
    // Group numbers start at 1 and vector entries at 0: with three groups, number 3 is entry 2 and
    // number 4 is refused. The lower bound matters for 0, which would pass the size test and then
    // give index -1.
    const bool exists = number_ >= 1 && static_cast<std::size_t>(number_) <= groups.size();
    if (exists) {
        groups[static_cast<std::size_t>(number_ - 1)] = name;
    }
    report(exists, {ListChange::Kind::GroupRenamed, number_});
}

InsertKeyEdit::InsertKeyEdit(ListEditTarget& target, std::int32_t command, std::int32_t position,
                             KeyRecord record, const QString& text)
    : ListEdit(target, text), command_(command), position_(position), record_(std::move(record)) {}

// The change reported carries the command's number, not the keystroke's position, so a listener
// learns which command's keystrokes to show again but not which one moved.
void InsertKeyEdit::redo() {
    report(list().insertKey(command_, position_, record_),
           {ListChange::Kind::KeystrokesChanged, command_});
}

void InsertKeyEdit::undo() {
    report(list().eraseKey(command_, position_), {ListChange::Kind::KeystrokesChanged, command_});
}

EraseKeyEdit::EraseKeyEdit(ListEditTarget& target, std::int32_t command, std::int32_t position,
                           const QString& text)
    : ListEdit(target, text), command_(command), position_(position) {}

void EraseKeyEdit::redo() {
    const KeyList* keys = list().keys(command_);
    // Keystroke positions start at 0, unlike command and group numbers. The null test comes first
    // because it guards the call to size().
    const bool exists =
        keys != nullptr && position_ >= 0 && static_cast<std::size_t>(position_) < keys->size();
    if (exists) {
        record_ = (*keys)[static_cast<std::size_t>(position_)];
    }
    // When the keystroke does not exist, the && skips eraseKey() and the edit becomes obsolete.
    // Otherwise record_ already holds the copy that undo() inserts.
    report(exists && list().eraseKey(command_, position_),
           {ListChange::Kind::KeystrokesChanged, command_});
}

void EraseKeyEdit::undo() {
    report(list().insertKey(command_, position_, record_),
           {ListChange::Kind::KeystrokesChanged, command_});
}

// The false passed to ListEdit makes marksChanged() false, which is how ListHistory knows to
// disregard this edit when comparing with the saved state.
MoveKeyEdit::MoveKeyEdit(ListEditTarget& target, std::int32_t command, std::int32_t position,
                         int direction, const QString& text)
    : ListEdit(target, text, false),
      command_(command),
      position_(position),
      direction_(direction) {}

void MoveKeyEdit::redo() {
    swap();
}

void MoveKeyEdit::undo() {
    swap();
}

// The keystroke at the position and its neighbour change places; doing it twice undoes it.
void MoveKeyEdit::swap() {
    // For position 2, direction +1 gives neighbour 1 and direction -1 gives neighbour 3. Moving
    // the first keystroke with +1 gives -1, which the range test below refuses.
    const std::int32_t other = position_ - direction_;
    bool done = false;
    // cKeys is indexed by command number, so it must run parallel to cCommands; if their sizes
    // differ, the swap is refused rather than risk an index outside cKeys.
    if (command_ >= 1 && command_ <= list().commandCount() &&
        list().cKeys.size() == list().cCommands.size()) {
        KeyList& keys = list().cKeys[static_cast<std::size_t>(command_ - 1)];
        const auto count = static_cast<std::int32_t>(keys.size());
        if (position_ >= 0 && position_ < count && other >= 0 && other < count) {
            std::swap(keys[static_cast<std::size_t>(position_)],
                      keys[static_cast<std::size_t>(other)]);
            done = true;
        }
    }
    report(done, {ListChange::Kind::KeystrokesChanged, command_});
}

// Used both for the values OptionsEdit goes back to and for the panel's test of whether anything
// was changed.
ListOptions ListOptions::of(const cls_command& list) {
    return {list.vActivationType, list.vActivationKey, list.vConfidenceThreshold};
}

OptionsEdit::OptionsEdit(ListEditTarget& target, ListOptions options, const QString& text)
    : ListEdit(target, text),
      before_(ListOptions::of(target.editedList())),
      after_(std::move(options)) {}

void OptionsEdit::redo() {
    apply(after_);
}

void OptionsEdit::undo() {
    apply(before_);
}

// Plain assignments cannot be refused, so this always reports success. The number is 0 because the
// options belong to the list as a whole and not to one command or group.
void OptionsEdit::apply(const ListOptions& options) {
    list().vActivationType = options.activationType;
    list().vActivationKey = options.activationKey;
    list().vConfidenceThreshold = options.confidenceThreshold;
    report(true, {ListChange::Kind::OptionsChanged, 0});
}

}  // namespace kelvora
