/*
 * Checks how the editor window writes its list to disk, through Save, Save As and the question
 * asked when it closes with changes. Most cases begin in openEdited, which opens a list, keeps the
 * bytes of its file in original_ and marks the list as changed. The answers for the fake dialogs
 * are queued before the click or the close that needs them. Afterwards the tests compare the
 * dialogs that were shown, the bytes on disk, vChanged and vCommandFile. The table-driven tests
 * close the window after each case, so that the next one starts with a new frame and list.
 */
#include <QDir>
#include <QFile>
#include <QMouseEvent>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "model/LclWriter.h"
#include "model/cls_command.h"
#include "test_fra_main_fixture.h"
#include "widgets/LiveButton.h"

namespace kelvora::testing {
namespace {

constexpr char kSaveAsTitle[] = "Save Kelvora! Command List";
// The bytes C2 BF are one UTF-8 character, the inverted question mark. The literal is split after
// them because a hex escape takes every hex digit that follows, and the D of "Do" is one.
constexpr char kSaveQuestion[] =
    "The file has changed since the last save.\r\n\r\n\xC2\xBF"
    "Do you want to save?";

// Gives an empty array for a file that cannot be opened, so a missing file and an empty one look
// the same to the callers.
QByteArray contentOf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<std::string> titles(const FakeDialogs& dialogs) {
    std::vector<std::string> result;
    for (const auto& message : dialogs.messages()) {
        result.push_back(message.title);
    }
    return result;
}

class EditorSaveTest : public EditorTest {
protected:
    enum class Start { ListFile, NewList };

    /// Opens the game list or a new list and edits it (a new group), as the group edits do.
    fra_main& openEdited(Start start) {
        fra_main& list = start == Start::ListFile ? openGame() : openNew();
        original_ = contentOf(list.vCommandFile);
        // The group goes straight into the model, past the window's own controls, so vChanged is
        // set by hand below.
        list.oCommand->addGroup("added");
        list.vChanged = true;
        dialogs_.clearRecords();
        return list;
    }

    /// Makes saving to the list's own file fail: its folder is gone.
    std::string unwritablePath() const { return folder() + "/gone/game.lcl"; }

    QByteArray original_;
};

TEST_F(EditorSaveTest, SaveAndSaveAs) {
    enum class Button { Save, SaveAs };
    enum class Target { Dialog, OwnFile };
    const struct Case {
        const char* name;
        Start start;
        Button button;
        // The answer to the file dialog: nothing when none may be asked; "" cancels.
        std::optional<std::string> chosen;
        bool breakOwnFile;  // the list's folder disappears before the save
        // Expected: the file written (relative to the folder; "" none), the title shown,
        // vChanged and vCommandFile afterwards ("" keeps the list's own path).
        const char* written;
        const char* message;
        bool changedAfter;
        const char* fileAfter;
    } cases[] = {
        {"Save writes the list's file", Start::ListFile, Button::Save, std::nullopt, false,
         "game.lcl", "SAVED", false, "game.lcl"},
        {"Save of a new list asks for a name", Start::NewList, Button::Save, "new.lcl", false,
         "new.lcl", "SAVED", false, "new.lcl"},
        {"Save As takes the name exactly as chosen", Start::ListFile, Button::SaveAs, "copy", false,
         "copy", "SAVED", false, "copy"},
        {"Save As cancelled changes nothing", Start::ListFile, Button::SaveAs, "", false, "",
         nullptr, true, "game.lcl"},
        {"Save fails when the folder is gone", Start::ListFile, Button::Save, std::nullopt, true,
         "", "CANNOT SAVE", true, "game.lcl"},
        {"Save As into a missing folder fails but keeps the name", Start::ListFile, Button::SaveAs,
         "missing/copy.lcl", false, "", "CANNOT SAVE", true, "missing/copy.lcl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fra_main& list = openEdited(c.start);
        // Taken before the path is swapped, so that the later comparison still reads the real
        // game.lcl when the save was aimed at the missing folder.
        const std::string ownFile = list.vCommandFile;
        if (c.breakOwnFile) {
            // The folder of the list goes away: the save has nowhere to write.
            list.vCommandFile = unwritablePath();
        }
        // Read before the click, because Save As replaces vCommandFile while the dialog must show
        // the name from before.
        const std::string fileBefore = list.vCommandFile;
        // An empty string and nullopt differ here: "" expects the dialog and answers it as
        // cancelled, nullopt expects no dialog at all.
        const bool dialogExpected = c.chosen.has_value();
        if (dialogExpected) {
            dialogs_.answerFileDialog(
                kSaveAsTitle,
                c.chosen->empty() ? std::nullopt : std::optional(folder() + "/" + *c.chosen));
        }
        if (c.message) {
            dialogs_.answerMessage(c.message, MessageAnswer::Ok);
        }

        // No settle() follows, so the save and its messages must be finished by the time the
        // signal returns.
        emit(c.button == Button::Save ? list.cmd_save : list.cmd_saveas)->Click();

        ASSERT_EQ(dialogs_.fileDialogs().size(), dialogExpected ? 1u : 0u);
        if (dialogExpected) {
            const FileDialogRequest& request = dialogs_.fileDialogs()[0];
            EXPECT_EQ(request.kind, FileDialogKind::Save);
            EXPECT_EQ(request.filter, ".lcl (Kelvora! Command List)|*.lcl");
            EXPECT_EQ(request.fileName, fileBefore) << "the name is preset to the list's file";
        }
        ASSERT_EQ(dialogs_.messages().size(), c.message ? 1u : 0u);
        if (c.message) {
            const auto& message = dialogs_.messages()[0];
            if (std::string(c.message) == "SAVED") {
                EXPECT_EQ(message.text, "Command list has been successfully saved to:\r\n" +
                                            folder() + "/" + c.written);
                EXPECT_EQ(message.icon, MessageIcon::Information);
            } else {
                EXPECT_NE(message.text.find("could not be saved"), std::string::npos);
                EXPECT_EQ(message.icon, MessageIcon::Error);
                EXPECT_NE(message.text.find("No such file or directory"), std::string::npos)
                    << message.text;
            }
            EXPECT_EQ(message.buttons, MessageButtons::Ok);
        }
        // The expected bytes come from the list in memory, with the added group, so this compares
        // the file with the model and not with a fixed text.
        if (*c.written != '\0') {
            EXPECT_EQ(contentOf(folder() + "/" + c.written),
                      QByteArray::fromStdString(writeCommandListBytes(*list.oCommand)));
        }
        if (c.start == Start::ListFile && std::string(c.written) != "game.lcl") {
            EXPECT_EQ(contentOf(ownFile), original_) << "the list's own file is untouched";
        }
        EXPECT_EQ(list.vChanged, c.changedAfter);
        // A failed Save As still moves the list to the new name: for "missing/copy.lcl" nothing is
        // written and vChanged stays true, yet vCommandFile points there.
        const std::string expectedFile =
            c.breakOwnFile ? unwritablePath() : folder() + "/" + c.fileAfter;
        EXPECT_EQ(list.vCommandFile, expectedFile);
        EXPECT_TRUE(frame_->listWindow() == &list) << "saving never closes the window";

        list.vChanged = false;
        list.close();
        settle();
    }
}

// The frame opens no list it cannot read whole; should the editor still fail to read one (the
// file changed in between), Save does not put the list in place of the file: it asks where to
// save, as Save As, which may still choose that file.
TEST_F(EditorSaveTest, SaveDoesNotReplaceAFileThatWasNotReadWhole) {
    startFrame();
    // Larger than any list (and sparse): the reader refuses it.
    const std::string huge = writeList("huge.lcl");
    ASSERT_EQ(::truncate(huge.c_str(), kMaxCommandListFileBytes + 1), 0);
    // Built by hand and not through the frame, which would refuse the file. vCommandFile has to be
    // set before Form_Load, which reads the list from it.
    fra_main list(*frame_, editorServices(), frame_->clientArea());
    list.vCommandFile = huge;
    list.Form_Load();
    // The refused file leaves an empty list, so writing it out now would replace the whole file
    // with a single group.
    ASSERT_EQ(list.oCommand->commandCount(), 0);
    list.oCommand->addGroup("added");
    list.vChanged = true;

    dialogs_.answerFileDialog(kSaveAsTitle, std::nullopt);
    emit list.cmd_save->Click();
    ASSERT_EQ(dialogs_.fileDialogs().size(), 1u);
    EXPECT_EQ(dialogs_.fileDialogs()[0].fileName, huge);
    EXPECT_TRUE(dialogs_.messages().empty());
    EXPECT_TRUE(list.vChanged);

    // Save As to the same file replaces it, and from then on Save writes it directly.
    dialogs_.answerFileDialog(kSaveAsTitle, huge);
    dialogs_.answerMessage("SAVED", MessageAnswer::Ok);
    emit list.cmd_save->Click();
    EXPECT_FALSE(list.vChanged);
    // Only a message answer is queued this time. The dialog count staying at 2 shows that this
    // third click wrote the file without asking.
    dialogs_.answerMessage("SAVED", MessageAnswer::Ok);
    emit list.cmd_save->Click();
    EXPECT_EQ(dialogs_.fileDialogs().size(), 2u);
    EXPECT_EQ(contentOf(huge), QByteArray::fromStdString(writeCommandListBytes(*list.oCommand)));
    list.vChanged = false;
}

TEST_F(EditorSaveTest, SaveResetsTheHoverPictureOfItsButton) {
    fra_main& list = openEdited(Start::ListFile);
    // The dialog is cancelled, so the picture has to be reset even when nothing gets saved.
    dialogs_.answerFileDialog(kSaveAsTitle, std::nullopt);
    int leaves = 0;
    QObject::connect(list.cmd_saveas, &LiveButton::MouseLeave, [&] { ++leaves; });
    // The pointer moved over the button, which now shows its hover face.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), list.cmd_saveas->mapToGlobal(QPointF(5, 5)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.cmd_saveas, &move);
    // Equal cache keys mean that both pixmaps are the same image, which spares a comparison of
    // pixels. Without this start state the check after the click would prove nothing.
    ASSERT_EQ(list.cmd_saveas->Picture().cacheKey(), list.cmd_saveas->PictureOver().cacheKey());

    emit list.cmd_saveas->Click();
    EXPECT_NE(list.cmd_saveas->Picture().cacheKey(), list.cmd_saveas->PictureOver().cacheKey());
    EXPECT_EQ(leaves, 1);
}

// Runs close() on each row's list and follows the answer through. In the row with the failed save,
// Yes leads to CANNOT SAVE, close() returns false and the list stays open with its changes; a
// cancelled Save As, in contrast, lets the window close.
TEST_F(EditorSaveTest, ClosingQuestion) {
    const struct Case {
        const char* name;
        Start start;
        bool changed;
        std::optional<MessageAnswer> answer;  // to "SAVE?", when it is asked
        std::optional<std::string> chosen;    // to the Save As dialog; "" cancels
        bool breakOwnFile;
        std::vector<std::string> titles;  // messages shown, in order
        bool closed;
        const char* written;  // file saved, relative to the folder; "" none
    } cases[] = {
        {"unchanged: no question",
         Start::ListFile,
         false,
         std::nullopt,
         std::nullopt,
         false,
         {},
         true,
         ""},
        {"No closes without saving",
         Start::ListFile,
         true,
         MessageAnswer::No,
         std::nullopt,
         false,
         {"SAVE?"},
         true,
         ""},
        {"Cancel keeps the window",
         Start::ListFile,
         true,
         MessageAnswer::Cancel,
         std::nullopt,
         false,
         {"SAVE?"},
         false,
         ""},
        {"Yes saves to the list's file",
         Start::ListFile,
         true,
         MessageAnswer::Yes,
         std::nullopt,
         false,
         {"SAVE?", "SAVED"},
         true,
         "game.lcl"},
        {"Yes on a new list asks for a name",
         Start::NewList,
         true,
         MessageAnswer::Yes,
         "new.lcl",
         false,
         {"SAVE?", "SAVED"},
         true,
         "new.lcl"},
        {"Yes with Save As cancelled closes unsaved",
         Start::NewList,
         true,
         MessageAnswer::Yes,
         "",
         false,
         {"SAVE?"},
         true,
         ""},
        // Closing would lose the changes the user asked to keep.
        {"Yes with a failed save keeps the window",
         Start::ListFile,
         true,
         MessageAnswer::Yes,
         std::nullopt,
         true,
         {"SAVE?", "CANNOT SAVE"},
         false,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fra_main& list = openEdited(c.start);
        // openEdited always marks the list as changed. The first row takes the mark back while the
        // added group stays in memory, so game.lcl must come out without it.
        list.vChanged = c.changed;
        if (c.breakOwnFile) {
            list.vCommandFile = unwritablePath();
        }
        if (c.answer) {
            dialogs_.answerMessage("SAVE?", *c.answer);
        }
        if (c.chosen) {
            dialogs_.answerFileDialog(
                kSaveAsTitle,
                c.chosen->empty() ? std::nullopt : std::optional(folder() + "/" + *c.chosen));
        }
        // Starts at 1 because the first title is the question, which has its own answer above.
        // With no titles the loop does not run.
        for (std::size_t i = 1; i < c.titles.size(); ++i) {
            dialogs_.answerMessage(c.titles[i], MessageAnswer::Ok);
        }
        EXPECT_EQ(list.close(), c.closed);
        if (c.closed) {
            // Without changes no question is asked and the flag stays false. It is read before
            // settle(), after which the frame no longer has this window.
            EXPECT_EQ(list.unloading, c.changed) << "set once the question is answered";
        }
        settle();

        EXPECT_EQ(titles(dialogs_), c.titles);
        if (c.answer) {
            const auto& question = dialogs_.messages()[0];
            EXPECT_EQ(question.text, kSaveQuestion);
            EXPECT_EQ(question.icon, MessageIcon::Warning);
            EXPECT_EQ(question.buttons, MessageButtons::YesNoCancel);
        }
        EXPECT_EQ(frame_->listWindow() == nullptr, c.closed);
        EXPECT_EQ(frame_->startWindow() != nullptr, c.closed);
        if (*c.written != '\0') {
            EXPECT_EQ(contentOf(folder() + "/" + c.written).contains("GROUP added"), true);
        } else if (c.start == Start::ListFile && !c.breakOwnFile) {
            EXPECT_EQ(contentOf(folder() + "/game.lcl"), original_);
        }
        // A window that stayed open must still hold its changes; it is then closed without a
        // question so that the next row can start.
        if (!c.closed) {
            EXPECT_TRUE(list.vChanged);
            EXPECT_FALSE(list.unloading) << "the question comes again at the next close";
            list.vChanged = false;
            list.close();
            settle();
        }
    }
}

}  // namespace
}  // namespace kelvora::testing
