/*
 * Answers message boxes and file dialogs from two queues of prepared answers, matched by title,
 * and keeps a record of the questions. Both show methods take their answer through one shared
 * lookup that removes it from the queue, so an answer serves once. When none fits, the question is
 * reported and a fallback is returned, so the caller goes on as after a real box. Answers must be
 * queued before the code that asks for them runs.
 */
#include "platform/fake/FakeDialogs.h"

#include <algorithm>

namespace kelvora {

namespace {

bool offers(MessageButtons buttons, MessageAnswer answer) {
    switch (buttons) {
        case MessageButtons::Ok:
            return answer == MessageAnswer::Ok;
        case MessageButtons::OkCancel:
            return answer == MessageAnswer::Ok || answer == MessageAnswer::Cancel;
        case MessageButtons::YesNo:
            return answer == MessageAnswer::Yes || answer == MessageAnswer::No;
        case MessageButtons::YesNoCancel:
            return answer == MessageAnswer::Yes || answer == MessageAnswer::No ||
                   answer == MessageAnswer::Cancel;
    }
    return false;
}

MessageAnswer closedWithoutChoosing(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return MessageAnswer::Ok;
        case MessageButtons::YesNo:
            return MessageAnswer::No;
        case MessageButtons::OkCancel:
        case MessageButtons::YesNoCancel:
            break;
    }
    return MessageAnswer::Cancel;
}

// An empty result means that nothing was queued for the title. For file dialogs the result is an
// optional inside an optional: the outer one says whether an answer was waiting, the inner one is
// empty when that answer is Cancel.
template <typename Queue>
auto takeAnswerFor(Queue& queue, const std::string& title) {
    auto it = std::find_if(queue.begin(), queue.end(),
                           [&](const auto& entry) { return entry.first == title; });
    using Answer = decltype(it->second);
    if (it == queue.end()) {
        return std::optional<Answer>();
    }
    // Moved out first, because erase destroys the entry.
    std::optional<Answer> answer(std::move(it->second));
    queue.erase(it);
    return answer;
}

}  // namespace

MessageAnswer FakeDialogs::showMessage(const std::string& text, const std::string& title,
                                       MessageIcon icon, MessageButtons buttons) {
    // Starts with the fallback, which stays unless a queued answer passes both checks below.
    Message message{text, title, icon, buttons, closedWithoutChoosing(buttons)};
    const auto answer = takeAnswerFor(messageAnswers_, title);
    if (!answer) {
        reportUnexpected("unexpected message \"" + title + "\": " + text);
    } else if (!offers(buttons, *answer)) {
        // The unfitting answer has left the queue already, so unusedAnswers() does not list it.
        reportUnexpected("answer not among the buttons of message \"" + title + "\": " + text);
    } else {
        message.answer = *answer;
    }
    messages_.push_back(message);
    return message.answer;
}

std::optional<std::string> FakeDialogs::showFileDialog(const FileDialogRequest& request) {
    fileDialogs_.push_back(request);
    auto answer = takeAnswerFor(fileAnswers_, request.title);
    if (!answer) {
        reportUnexpected("unexpected file dialog \"" + request.title + "\"");
        return std::nullopt;
    }
    return *answer;
}

void FakeDialogs::answerMessage(const std::string& title, MessageAnswer answer) {
    messageAnswers_.emplace_back(title, answer);
}

void FakeDialogs::answerFileDialog(const std::string& title, std::optional<std::string> fileName) {
    fileAnswers_.emplace_back(title, std::move(fileName));
}

std::vector<std::string> FakeDialogs::unusedAnswers() const {
    std::vector<std::string> titles;
    for (const auto& entry : messageAnswers_) {
        titles.push_back(entry.first);
    }
    for (const auto& entry : fileAnswers_) {
        titles.push_back(entry.first);
    }
    return titles;
}

// Queued answers and the handler stay in place.
void FakeDialogs::clearRecords() {
    messages_.clear();
    fileDialogs_.clear();
    unexpected_.clear();
}

void FakeDialogs::reportUnexpected(std::string description) {
    unexpected_.push_back(description);
    if (unexpectedHandler_) {
        unexpectedHandler_(description);
    }
}

}  // namespace kelvora
