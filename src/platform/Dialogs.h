#pragma once

#include <optional>
#include <string>

namespace kelvora {

enum class MessageIcon { None, Error, Warning, Question, Information, Exclamation };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

enum class FileDialogKind { Open, Save };

/// What a common open / save dialog is asked to show. `filter` is in the form
/// "description|pattern" (".lcl (Kelvora! Command List)|*.lcl").
struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title;
    std::string filter;
    std::string fileName;
};

/// Every message box and common file dialog of the program goes through this service, so that
/// tests answer them in advance and never block on a modal window. Texts are UTF-8; line breaks
/// are written "\r\n" as the messages specify them.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    /// Shows a modal message box and returns the button pressed (Cancel or No when the box is
    /// closed without a button).
    virtual MessageAnswer showMessage(const std::string& text, const std::string& title,
                                      MessageIcon icon, MessageButtons buttons) = 0;
    /// Shows a modal file dialog; nothing when it was cancelled, else the name as chosen.
    virtual std::optional<std::string> showFileDialog(const FileDialogRequest& request) = 0;
};

}  // namespace kelvora
