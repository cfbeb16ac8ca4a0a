#pragma once

#include <QString>
#include <QUndoCommand>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/KeyRecord.h"

namespace kelvora {

class cls_command;

/// One change of an open list, as the windows and the grammar that show the list must follow
/// it. Numbers are those after the change.
struct ListChange {
    enum class Kind {
        CommandInserted,    ///< a command now stands at `number`; later ones moved up one
        CommandModified,    ///< the text or group of command `number` changed
        CommandErased,      ///< command `number` is gone; later ones moved down one
        GroupInserted,      ///< a group now stands at `number`; later ones moved up one
        GroupRenamed,       ///< group `number` has a new name
        GroupErased,        ///< group `number` is gone; later ones moved down one
        KeystrokesChanged,  ///< the keystrokes of command `number` changed
        OptionsChanged,     ///< the activation type, input or confidence switch changed
    };
    Kind kind;
    std::int32_t number;
};

/// What the edits work on: the open list, and whoever shows it.
class ListEditTarget {
public:
    virtual ~ListEditTarget() = default;
    virtual cls_command& editedList() = 0;
    /// Called after every change of the list, when it is made, undone and redone.
    virtual void listChanged(const ListChange& change) = 0;
};

/// One edit of a list on the undo history. Every edit keeps what it needs to undo itself, and
/// doing, undoing and redoing it reports the change to its target. An edit whose change the
/// list refuses (a number it does not have) marks itself obsolete, and the history drops it.
class ListEdit : public QUndoCommand {
public:
    /// Whether the edit makes the list differ from its saved form (moving a keystroke does not
    /// count, although it is undone like any other edit).
    bool marksChanged() const { return marksChanged_; }

protected:
    ListEdit(ListEditTarget& target, const QString& text, bool marksChanged = true)
        : QUndoCommand(text), target_(target), marksChanged_(marksChanged) {}

    cls_command& list() const { return target_.editedList(); }
    /// Reports `change` when `done`; marks the edit obsolete when not.
    void report(bool done, ListChange change);

private:
    ListEditTarget& target_;
    bool marksChanged_;
};

/// Inserts a command (adding one inserts it after the last); undoing erases it.
class InsertCommandEdit : public ListEdit {
public:
    InsertCommandEdit(ListEditTarget& target, std::int32_t number, CommandRecord record,
                      KeyList keys, const QString& text);
    void redo() override;
    void undo() override;

private:
    std::int32_t number_;
    CommandRecord record_;
    KeyList keys_;
};

/// Erases a command with its keystrokes; undoing puts both back at the same number.
class EraseCommandEdit : public ListEdit {
public:
    EraseCommandEdit(ListEditTarget& target, std::int32_t number, const QString& text);
    void redo() override;
    void undo() override;

private:
    std::int32_t number_;
    CommandRecord record_;
    KeyList keys_;
};

/// Gives a command a new text and group; its keystrokes stay.
class ModifyCommandEdit : public ListEdit {
public:
    ModifyCommandEdit(ListEditTarget& target, std::int32_t number, CommandRecord record,
                      const QString& text);
    void redo() override;
    void undo() override;

private:
    void apply(const CommandRecord& record);

    std::int32_t number_;
    CommandRecord before_;
    CommandRecord after_;
};

/// Inserts a group (adding one inserts it after the last) with the commands numbered in
/// `members`; undoing erases it, which leaves those commands without a group.
class InsertGroupEdit : public ListEdit {
public:
    InsertGroupEdit(ListEditTarget& target, std::int32_t number, std::string name,
                    std::vector<std::int32_t> members, const QString& text);
    void redo() override;
    void undo() override;

private:
    std::int32_t number_;
    std::string name_;
    std::vector<std::int32_t> members_;
};

/// Erases a group; its commands keep no group. Undoing puts the group back at its number with
/// the same commands in it.
class EraseGroupEdit : public ListEdit {
public:
    EraseGroupEdit(ListEditTarget& target, std::int32_t number, const QString& text);
    void redo() override;
    void undo() override;

private:
    std::int32_t number_;
    std::string name_;
    std::vector<std::int32_t> members_;
};

/// Gives a group a new name in place: its number and its commands stay.
class RenameGroupEdit : public ListEdit {
public:
    RenameGroupEdit(ListEditTarget& target, std::int32_t number, std::string name,
                    const QString& text);
    void redo() override;
    void undo() override;

private:
    void apply(const std::string& name);

    std::int32_t number_;
    std::string before_;
    std::string after_;
};

/// Appends a keystroke to a command (or puts one back at its place, undoing a deletion).
class InsertKeyEdit : public ListEdit {
public:
    InsertKeyEdit(ListEditTarget& target, std::int32_t command, std::int32_t position,
                  KeyRecord record, const QString& text);
    void redo() override;
    void undo() override;

private:
    std::int32_t command_;
    std::int32_t position_;
    KeyRecord record_;
};

/// Deletes a keystroke; undoing puts it back at its position.
class EraseKeyEdit : public ListEdit {
public:
    EraseKeyEdit(ListEditTarget& target, std::int32_t command, std::int32_t position,
                 const QString& text);
    void redo() override;
    void undo() override;

private:
    std::int32_t command_;
    std::int32_t position_;
    KeyRecord record_;
};

/// Swaps a keystroke with its neighbour: `direction` +1 with the one before it, -1 with the
/// one after. Moving does not make the list differ from its file.
class MoveKeyEdit : public ListEdit {
public:
    MoveKeyEdit(ListEditTarget& target, std::int32_t command, std::int32_t position, int direction,
                const QString& text);
    void redo() override;
    void undo() override;

private:
    void swap();

    std::int32_t command_;
    std::int32_t position_;
    int direction_;
};

/// The list-wide options: activation type and input, and the confidence switch.
struct ListOptions {
    std::uint8_t activationType = 0;
    std::optional<KeyRecord> activationKey;
    bool confidenceThreshold = false;

    static ListOptions of(const cls_command& list);
    bool operator==(const ListOptions&) const = default;
};

/// Sets the list-wide options; undoing gives back the ones before.
class OptionsEdit : public ListEdit {
public:
    OptionsEdit(ListEditTarget& target, ListOptions options, const QString& text);
    void redo() override;
    void undo() override;

private:
    void apply(const ListOptions& options);

    ListOptions before_;
    ListOptions after_;
};

}  // namespace kelvora
