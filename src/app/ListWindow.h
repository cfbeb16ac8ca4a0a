#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace kelvora {

class cls_command;
class mdi_main;

/// The window of the open command list, the frame's child while a list is open.
///
/// This plain window stands in for the list editor: it reads the list (or starts an empty one),
/// names the file, counts its groups and commands, and closes the way the editor does, so the
/// shell's opening, replacing and termination work on it unchanged.
class ListWindow : public QWidget {
    Q_OBJECT

public:
    ListWindow(mdi_main& shell, QWidget* parent);
    ~ListWindow() override;

    /// Path of the list; empty for a new list. Set by the frame before Form_Load.
    std::string vCommandFile;
    /// The list, created by Form_Load.
    std::unique_ptr<cls_command> oCommand;
    /// Set once the closing question has been answered; it is not asked again.
    bool unloading = false;
    /// The list has been edited since it was loaded or saved.
    bool vChanged = false;
    /// The closing question, asked when the window is about to close while `unloading` is
    /// clear. It returns false to keep the window open (the user cancelled); true lets the
    /// close go on and sets `unloading`. None: the window closes.
    std::function<bool()> closeQuestion;

    /// Creates the list: reads vCommandFile, or for a new list starts empty with the
    /// confidence threshold switched on.
    void Form_Load();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    mdi_main& shell_;
    QLabel* lbl_file = nullptr;
    QLabel* lbl_counts = nullptr;
    QPushButton* cmd_close = nullptr;
};

}  // namespace kelvora
