#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Dialogs.h"

namespace kelvora {

/// Message boxes and file dialogs answered in advance, for tests.
///
/// Answers are queued per title: the next message (or file dialog) with that title takes the
/// oldest answer queued for it. Everything asked is recorded in order. A message or dialog with
/// no answer waiting, or an answer that is not one of the box's buttons, is a fault of the code
/// under test: it is recorded in unexpected(), reported through the handler given to
/// onUnexpected (a test passes one that fails the test), and answered as if the user had closed
/// the box without choosing: Ok for an OK box, No for Yes / No, Cancel otherwise; a file dialog
/// is cancelled.
class FakeDialogs : public Dialogs {
public:
    struct Message {
        std::string text;
        std::string title;
        MessageIcon icon = MessageIcon::None;
        MessageButtons buttons = MessageButtons::Ok;
        MessageAnswer answer = MessageAnswer::Ok;
    };

    MessageAnswer showMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override;
    std::optional<std::string> showFileDialog(const FileDialogRequest& request) override;

    /// Queues the answer to the next message titled `title`.
    void answerMessage(const std::string& title, MessageAnswer answer);
    /// Queues the answer to the next file dialog titled `title`; nothing means Cancel.
    void answerFileDialog(const std::string& title, std::optional<std::string> fileName);
    /// Called with a description of every question that had no valid answer waiting.
    void onUnexpected(std::function<void(const std::string&)> handler) {
        unexpectedHandler_ = std::move(handler);
    }

    const std::vector<Message>& messages() const { return messages_; }
    const std::vector<FileDialogRequest>& fileDialogs() const { return fileDialogs_; }
    const std::vector<std::string>& unexpected() const { return unexpected_; }
    /// Titles of answers queued but never asked for: those for messages, then file dialogs.
    std::vector<std::string> unusedAnswers() const;
    void clearRecords();

private:
    void reportUnexpected(std::string description);

    std::deque<std::pair<std::string, MessageAnswer>> messageAnswers_;
    std::deque<std::pair<std::string, std::optional<std::string>>> fileAnswers_;
    std::vector<Message> messages_;
    std::vector<FileDialogRequest> fileDialogs_;
    std::vector<std::string> unexpected_;
    std::function<void(const std::string&)> unexpectedHandler_;
};

}  // namespace kelvora
