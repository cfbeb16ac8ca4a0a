/*
 * Checks the scripted dialogs that the window tests use in place of real ones. Answers are queued
 * under a dialog's title, and a dialog shown later takes the oldest one waiting for its title and
 * is recorded. A question without a usable answer is reported as unexpected and answered as if the
 * user had closed it.
 */
#include "platform/fake/FakeDialogs.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

TEST(FakeDialogs, AnswersByTitleInTheOrderQueued) {
    FakeDialogs dialogs;
    dialogs.answerMessage("SAVE?", MessageAnswer::Yes);
    dialogs.answerMessage("WARNING", MessageAnswer::No);
    dialogs.answerMessage("SAVE?", MessageAnswer::Cancel);
    dialogs.answerFileDialog("Save as", std::string("/tmp/a.lcl"));
    // A queued nullopt is an answer too: the user cancels. It therefore does not count as
    // unexpected.
    dialogs.answerFileDialog("Save as", std::nullopt);

    // WARNING is asked first although its answer was queued second, so the order holds within one
    // title and not across titles.
    EXPECT_EQ(dialogs.showMessage("w", "WARNING", MessageIcon::Exclamation, MessageButtons::YesNo),
              MessageAnswer::No);
    EXPECT_EQ(dialogs.showMessage("s", "SAVE?", MessageIcon::Warning, MessageButtons::YesNoCancel),
              MessageAnswer::Yes);
    EXPECT_EQ(dialogs.showMessage("s", "SAVE?", MessageIcon::Warning, MessageButtons::YesNoCancel),
              MessageAnswer::Cancel);
    FileDialogRequest request;
    request.title = "Save as";
    EXPECT_EQ(dialogs.showFileDialog(request), "/tmp/a.lcl");
    EXPECT_EQ(dialogs.showFileDialog(request), std::nullopt);

    ASSERT_EQ(dialogs.messages().size(), 3u);
    EXPECT_EQ(dialogs.messages()[0].text, "w");
    EXPECT_EQ(dialogs.messages()[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(dialogs.fileDialogs().size(), 2u);
    EXPECT_TRUE(dialogs.unexpected().empty());
    EXPECT_TRUE(dialogs.unusedAnswers().empty());
}

TEST(FakeDialogs, UnansweredQuestionsAreFaultsAnsweredAsIfClosed) {
    struct Case {
        MessageButtons buttons;
        std::optional<MessageAnswer> queued;  // nothing: no answer waiting
        MessageAnswer returned;
    };
    // Closing a box means Cancel if it has that button, otherwise No, otherwise Ok. An answer the
    // box has no button for is treated like a missing one: Ok queued for a YesNo box returns No.
    const Case cases[] = {
        {MessageButtons::Ok, std::nullopt, MessageAnswer::Ok},
        {MessageButtons::OkCancel, std::nullopt, MessageAnswer::Cancel},
        {MessageButtons::YesNo, std::nullopt, MessageAnswer::No},
        {MessageButtons::YesNoCancel, std::nullopt, MessageAnswer::Cancel},
        {MessageButtons::YesNo, MessageAnswer::Ok, MessageAnswer::No},  // not one of its buttons
        {MessageButtons::Ok, MessageAnswer::Yes, MessageAnswer::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.buttons));
        FakeDialogs dialogs;
        std::vector<std::string> reported;
        dialogs.onUnexpected([&](const std::string& what) { reported.push_back(what); });
        if (c.queued) {
            dialogs.answerMessage("NOT ADDED", *c.queued);
        }
        dialogs.answerMessage("OTHER", MessageAnswer::Ok);  // another title's answer is not used

        EXPECT_EQ(dialogs.showMessage("text", "NOT ADDED", MessageIcon::Error, c.buttons),
                  c.returned);
        EXPECT_EQ(reported.size(), 1u);
        EXPECT_EQ(dialogs.unexpected(), reported);
        EXPECT_EQ(dialogs.messages().size(), 1u);
        // The answer that did not fit is used up all the same, so in those rows too just OTHER is
        // left.
        EXPECT_EQ(dialogs.unusedAnswers(), std::vector<std::string>{"OTHER"});
    }

    // Without a handler for unexpected questions the fault is still kept in the list, and the file
    // dialog counts as cancelled.
    FakeDialogs dialogs;
    FileDialogRequest request;
    request.title = "Load Kelvora! Command List";
    EXPECT_EQ(dialogs.showFileDialog(request), std::nullopt);
    EXPECT_EQ(dialogs.unexpected().size(), 1u);
}

}  // namespace
}  // namespace kelvora
