/*
 * Runs one list's undo stack and works out whether the list differs from its saved form, by
 * examining the edits between the stack's clean index and its current index.
 */
#include "editor/ListHistory.h"

#include <algorithm>

#include "editor/ListEdits.h"

namespace kelvora {

ListHistory::ListHistory(QObject* parent) : QObject(parent), stack_(this) {
    connect(&stack_, &QUndoStack::indexChanged, this, &ListHistory::update);
    connect(&stack_, &QUndoStack::cleanChanged, this, &ListHistory::update);
}

// The stack takes ownership and runs redo() at once; a refused edit is deleted there, so the
// pointer must not be used afterwards.
void ListHistory::push(ListEdit* edit) {
    stack_.push(edit);
    update();
}

void ListHistory::endMacro() {
    stack_.endMacro();
    update();
}

void ListHistory::markSaved() {
    stack_.setClean();
    update();
}

void ListHistory::update() {
    bool differs = false;
    const int saved = stack_.cleanIndex();
    const int now = stack_.index();
    if (saved < 0) {
        // The saved state was undone and replaced by other edits: it cannot come back.
        differs = true;
    } else {
        // Works in both directions: saved at 5 and now at 3, or the reverse, both examine edits 3
        // and 4. Equal indexes examine none.
        for (int i = std::min(saved, now); i < std::max(saved, now); ++i) {
            const auto* edit = dynamic_cast<const ListEdit*>(stack_.command(i));
            // A macro is a plain QUndoCommand, so the cast gives null and it counts as a change,
            // whatever edits it holds.
            if (edit == nullptr || edit->marksChanged()) {
                differs = true;
                break;
            }
        }
    }
    if (differs != differs_) {
        differs_ = differs;
        emit differsFromSavedChanged(differs_);
    }
}

}  // namespace kelvora
