#pragma once

#include <QObject>
#include <QUndoStack>

namespace kelvora {

class ListEdit;

/// The undo history of one open list, and whether the list differs from what was last saved.
///
/// Every change of the list is a ListEdit pushed here. The stack's clean index is the saved
/// state: undoing back to it makes the list equal to its file again. Edits that do not count as
/// changes (moving a keystroke) are undone like the others but do not make the list differ.
class ListHistory : public QObject {
    Q_OBJECT
public:
    explicit ListHistory(QObject* parent = nullptr);

    /// Does the edit and keeps it for undo. An edit that the list refused is dropped.
    void push(ListEdit* edit);
    /// The edits pushed between these two are undone and redone as one.
    void beginMacro(const QString& text) { stack_.beginMacro(text); }
    void endMacro();
    /// The list has just been loaded or saved as it stands.
    void markSaved();
    /// Whether the list as it stands differs from what was loaded or last saved.
    bool differsFromSaved() const { return differs_; }

    QUndoStack& stack() { return stack_; }

signals:
    void differsFromSavedChanged(bool differs);

private:
    void update();

    QUndoStack stack_;
    bool differs_ = false;
};

}  // namespace kelvora
