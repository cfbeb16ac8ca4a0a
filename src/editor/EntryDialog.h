#pragma once

#include <QDialog>
#include <QPoint>

#include "widgets/mdlProc.h"

class QLabel;
class QLineEdit;

namespace kelvora {

class Dialogs;
class LiveButton;

/// What the add-command and add-group dialogs share: a modal dialog, skinned like the
/// program's other dialogs, with a text box, an Add and a Cancel button, and the Enter and
/// Escape keys acting on their release in the text box (and in any control handed to
/// actOnKeyRelease). Add checks the entry before the dialog accepts it; Cancel, Escape and
/// closing the window cancel. Either way the dialog hides itself and its caller reads the
/// result, then destroys it.
class EntryDialog : public QDialog {
    Q_OBJECT
public:
    ~EntryDialog() override;

    QLineEdit* entry() const { return entry_; }
    /// Closing the window (or anything else that rejects the dialog) is the same as Cancel.
    void reject() override;
    LiveButton* cmd_add = nullptr;
    LiveButton* cmd_cancel = nullptr;

protected:
    static constexpr int kWidth = 400;

    EntryDialog(Dialogs& dialogs, const QString& title, int height, QWidget* parent);

    /// Makes the text box under a label that names it (for the eye and for a screen reader).
    QLineEdit* addEntry(const char* objectName, const QString& labelText, int top);
    /// A label that names `buddy`, at `top`.
    QLabel* addLabel(const QString& text, int top, QWidget* buddy);
    /// Enter accepts and Escape cancels on their release in `control`.
    void actOnKeyRelease(QWidget* control);
    /// Places Add and Cancel at `top`, after the other controls in the Tab order.
    void addButtons(int top);

    /// The entry is accepted when it has more than spaces and the list file can hold it as it
    /// stands. Otherwise the problems are shown (`missingProblem` for an empty entry, under
    /// "MISSING INPUT") and false comes back; the dialog stays open.
    bool entryAcceptable(const char* missingProblem);

    virtual void cmd_add_Click() = 0;
    virtual void cmd_cancel_Click() = 0;

    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    Dialogs& dialogs_;

private:
    mdlProc tracker_;
    QLineEdit* entry_ = nullptr;
};

}  // namespace kelvora
