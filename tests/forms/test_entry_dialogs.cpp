/*
 * Works the command and group entry dialogs without an editor window around them and checks what
 * they write back. A test fills a Fields object, builds a dialog over it, types, clicks or sends
 * key events, then reads the same object together with the dialog's visibility. Message boxes go
 * through a scripted fake: the answer is queued under the message's title before the action that
 * raises it, and an answer nobody used fails the test at teardown. The groups added in SetUp take
 * the numbers 1 to 3, which the group choice shows after its entry for none.
 */
#include "test_edits_fixture.h"

namespace kelvora::testing {
namespace {

/// The two dialogs on their own, as the editor uses them: fields set before, read after.
class EntryDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Turns whatever the fake reports as unexpected into a test failure, while TearDown
        // catches the opposite case, a scripted message that never came.
        dialogs_.onUnexpected([](const std::string& what) { ADD_FAILURE() << what; });
        // The order counts: groups are numbered from 1 as they are added, so "vehicles" is 3.
        list_.addGroup("weapons");
        list_.addGroup("menus");
        list_.addGroup("vehicles");
    }
    void TearDown() override { EXPECT_TRUE(dialogs_.unusedAnswers().empty()); }

    FakeDialogs dialogs_;
    cls_command list_;
    // The dialog writes its result into this object, so it has to outlive the dialog; as a fixture
    // member it does.
    frm_addcommand::Fields command_;
    frm_addgroup::Fields group_;
};

TEST_F(EntryDialogTest, TheTextIsPassedOnAsTypedOrRefusedWithAReason) {
    struct Case {
        const char* name;
        QString typed;
        const char* refusal;  // the title of the message that refuses it, or nothing
        const char* message;
    };
    // Spaces survive in an accepted text, but a text of nothing else counts as missing. A refusal
    // has one line for each character that cannot be stored, joined by CR LF, so two Chinese
    // characters give two lines.
    const Case cases[] = {
        {"spaces around and inside are kept", "  next  weapon  ", nullptr, ""},
        {"Western European text", QString::fromUtf8("caf\xC3\xA9 cr\xC3\xA8me"), nullptr, ""},
        {"empty", "", "MISSING INPUT", "- Please, enter the spoken command to recognize"},
        {"spaces only", "    ", "MISSING INPUT", "- Please, enter the spoken command to recognize"},
        {"emoji", QString::fromUtf8("fire \xF0\x9F\x94\xA5"), "INVALID INPUT",
         "- The character \"\xF0\x9F\x94\xA5\" (U+1F525) cannot be stored in a command list, "
         "which holds Western European characters only (Windows-1252)"},
        {"Chinese", QString::fromUtf8("\xE5\xBC\x80\xE7\x81\xAB"), "INVALID INPUT",
         "- The character \"\xE5\xBC\x80\" (U+5F00) cannot be stored in a command list, which "
         "holds Western European characters only (Windows-1252)\r\n- The character "
         "\"\xE7\x81\xAB\" (U+706B) cannot be stored in a command list, which holds Western "
         "European characters only (Windows-1252)"},
        {"too long", QString(300, 'a'), "INVALID INPUT",
         "- The text is 300 characters long; at most 255 are allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the message log so that the count of exactly one below holds for each case and
        // not for the loop as a whole.
        dialogs_.clearRecords();
        command_ = {};
        frm_addcommand dialog(command_, list_, dialogs_, nullptr);
        dialog.show();
        dialog.txt_command->setText(c.typed);
        if (c.refusal != nullptr) {
            // Has to be queued before the click, because the message is raised and answered while
            // the click is handled.
            dialogs_.answerMessage(c.refusal, MessageAnswer::Ok);
        }
        emit dialog.cmd_add->Click();
        if (c.refusal == nullptr) {
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_FALSE(command_.Cancelled);
            EXPECT_EQ(QString::fromStdString(command_.Command), c.typed);
            EXPECT_EQ(dialog.txt_command->text(), "");
        } else {
            // Stops the test here if no message came, since front() on an empty list is undefined.
            ASSERT_EQ(dialogs_.messages().size(), 1u);
            EXPECT_EQ(dialogs_.messages().front().text, c.message);
            EXPECT_EQ(dialogs_.messages().front().icon, MessageIcon::Warning);
            // A refusal keeps the dialog open with the typed text still in it, while the field the
            // caller reads stays empty.
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.txt_command->text(), c.typed);
            EXPECT_EQ(command_.Command, "");
        }
    }
}

TEST_F(EntryDialogTest, EnterAcceptsAndEscapeCancelsOnRelease) {
    struct Case {
        const char* name;
        int key;
        bool inGroupList;
        bool accepted;
    };
    const Case cases[] = {
        {"Enter in the text box", Qt::Key_Return, false, true},
        {"keypad Enter in the group list", Qt::Key_Enter, true, true},
        {"Escape in the text box", Qt::Key_Escape, false, false},
        {"Escape in the group list", Qt::Key_Escape, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command_ = {};
        command_.Command = "reload";
        frm_addcommand dialog(command_, list_, dialogs_, nullptr);
        dialog.show();
        // The casts give both branches one common pointer type, which the conditional operator
        // needs.
        QWidget* target = c.inGroupList ? static_cast<QWidget*>(dialog.cmb_group)
                                        : static_cast<QWidget*>(dialog.txt_command);
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        // sendEvent delivers straight to the widget and returns after it is handled, so neither
        // focus nor the event loop affects the result.
        QCoreApplication::sendEvent(target, &press);
        EXPECT_TRUE(dialog.isVisible()) << "acted on the press";
        QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(command_.Cancelled, !c.accepted);
        // Cancelling also wipes the text that was set beforehand, so "reload" does not survive an
        // Escape.
        EXPECT_EQ(command_.Command, c.accepted ? "reload" : "");
    }
}

TEST_F(EntryDialogTest, TheGroupChoiceListsNoneThenTheGroupsAndPreselects) {
    // 0 and 3 are the two ends of the range: no group, and the last of the three groups.
    for (const std::int16_t group : {0, 3}) {
        command_ = {};
        command_.GroupNr = group;
        // The dialog is never shown here, so entries, preselection and title must all be in place
        // once it is constructed.
        frm_addcommand dialog(command_, list_, dialogs_, nullptr);
        EXPECT_EQ(entries(dialog.cmb_group),
                  (Entries{{"--- None ---", 0}, {"weapons", 1}, {"menus", 2}, {"vehicles", 3}}));
        EXPECT_EQ(dialog.chosenGroup(), group);
        EXPECT_EQ(dialog.windowTitle(), "Add command");
    }
}

TEST_F(EntryDialogTest, CancelAndTheWindowsCloseButtonLeaveTheFieldEmpty) {
    for (const bool byCloseButton : {false, true}) {
        group_ = {};
        group_.Group = "weapons";
        frm_addgroup dialog(group_, dialogs_, nullptr);
        dialog.show();
        EXPECT_EQ(dialog.txt_group->text(), "weapons");
        EXPECT_EQ(dialog.windowTitle(), "Add group");
        // Differs from the preset "weapons", so the empty field checked below shows that neither
        // the old nor the typed name is handed back.
        dialog.txt_group->setText("typed");
        if (byCloseButton) {
            dialog.close();
        } else {
            emit dialog.cmd_cancel->Click();
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(group_.Cancelled);
        EXPECT_EQ(group_.Group, "");
    }
    group_ = {};
    frm_addgroup dialog(group_, dialogs_, nullptr);
    dialog.show();
    // A single blank is refused like an empty name, and the dialog stays open.
    dialog.txt_group->setText(" ");
    dialogs_.answerMessage("MISSING INPUT", MessageAnswer::Ok);
    emit dialog.cmd_add->Click();
    EXPECT_EQ(dialogs_.messages().back().text, "- Please, enter the group's name");
    EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
}  // namespace kelvora::testing
