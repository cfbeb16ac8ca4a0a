#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/Dialogs.h"

namespace kelvora {

/// Message boxes and file dialogs as Qt shows them.
///
/// A box is placed over `parent` when one is set, else over the window that is active when it
/// is shown.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    void setParentWidget(QWidget* parent) { parent_ = parent; }

    MessageAnswer showMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override;
    std::optional<std::string> showFileDialog(const FileDialogRequest& request) override;

    /// The dialog filter "description|pattern[|description|pattern...]", patterns separated by
    /// ";", as Qt writes it: "description (pattern pattern)" entries joined by ";;".
    static QString toQtFilter(const std::string& filter);
    /// Message text as a box shows it: CR LF line ends become plain line feeds.
    static QString toDisplayText(const std::string& text);

private:
    QWidget* dialogParent() const;

    QPointer<QWidget> parent_;
};

}  // namespace kelvora
