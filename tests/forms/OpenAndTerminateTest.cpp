/*
 * Takes the frame through loading, creating and closing command lists and through ending the
 * program, and checks which questions are asked, in what order, and which window is left. The
 * frame shows either the start window or one list, and most tests end by checking which of the two
 * exists. Answers are queued before an action, because the scripted dialogs reply at once, and
 * settle() runs before the windows are checked. Setting vChanged makes a list ask its closing
 * question, which lets a test allow a close or stop it.
 */
#include <QAction>

#include <sys/stat.h>
#include <unistd.h>

#include "ShellFixture.h"
#include "model/cls_command.h"
#include "widgets/LiveButton.h"

namespace kelvora::testing {
namespace {

// Serves both as the expected title and as the key under which file dialog answers are queued.
constexpr char kLoadTitle[] = "Load Kelvora! Command List";
constexpr char kWarningText[] =
    "This will close your current Command List and discard any changes.\r\n"
    "Are you sure you want to load a new Command List?";
// Used for a file that is missing. A file that is there but cannot be read gets another text,
// which names the path and the reason.
constexpr char kCannotLoadText[] =
    "There has been a problem reading the command list. The file does not seem to exist.";

using OpenListTest = ShellTest;

TEST_F(OpenListTest, LoadAsksForAListFileFromTheMenu) {
    mdi_main& frame = startFrame();
    dialogs_.answerFileDialog(kLoadTitle, std::nullopt);
    // Goes through the menu action, so the link from the menu to its handler is tested too;
    // LoadFlows calls the handler directly.
    frame.findChild<QAction*>("mnu_file_open")->trigger();

    ASSERT_EQ(dialogs_.fileDialogs().size(), 1u);
    const auto& request = dialogs_.fileDialogs()[0];
    EXPECT_EQ(request.kind, FileDialogKind::Open);
    EXPECT_EQ(request.title, kLoadTitle);
    EXPECT_EQ(request.filter, ".lcl (Kelvora! Command List)|*.lcl");
    EXPECT_EQ(request.fileName, "");
    EXPECT_TRUE(dialogs_.messages().empty());
    EXPECT_NE(frame.startWindow(), nullptr) << "a cancelled dialog changes nothing";
}

TEST_F(OpenListTest, LoadFlows) {
    // Matters only where the warning is answered Yes, since otherwise the open list is not asked
    // to close.
    enum class Closing { Allowed, Cancelled };
    struct Case {
        const char* name;
        bool listOpen;                         // a list (first.lcl) is open before Load
        const char* chosen;                    // nullptr: the dialog is cancelled
        std::optional<MessageAnswer> warning;  // the answer to WARNING, when it is asked
        Closing closing;                       // what the open list's closing question says
        const char* openAfter;                 // the list open afterwards; nullptr: start window
        bool cannotLoad;
    };
    // The rows fix the order of a load: file dialog, warning, closing of the open list, then
    // reading the new file. A cancelled dialog therefore brings no warning. In "closing cancelled
    // by the list" second.lcl is chosen and the warning accepted, but Cancel at SAVE? leaves
    // first.lcl open.
    const Case cases[] = {
        {"cancelled, nothing open", false, nullptr, {}, Closing::Allowed, nullptr, false},
        {"cancelled, list open", true, nullptr, {}, Closing::Allowed, "first.lcl", false},
        {"chosen, nothing open", false, "second.lcl", {}, Closing::Allowed, "second.lcl", false},
        {"warning answered No", true, "second.lcl", MessageAnswer::No, Closing::Allowed,
         "first.lcl", false},
        {"warning answered Yes", true, "second.lcl", MessageAnswer::Yes, Closing::Allowed,
         "second.lcl", false},
        {"closing cancelled by the list", true, "second.lcl", MessageAnswer::Yes,
         Closing::Cancelled, "first.lcl", false},
        {"missing file, nothing open", false, "missing.lcl", {}, Closing::Allowed, nullptr, true},
        // The open list has closed by the time the file is found missing.
        {"missing file, list open", true, "missing.lcl", MessageAnswer::Yes, Closing::Allowed,
         nullptr, true},
    };
    // Both lists are written once and shared by all cases. No file is written for missing.lcl,
    // which is what makes its cases fail to load.
    const std::string first = writeList("first.lcl");
    writeList("second.lcl");
    auto inFolder = [&](const char* name) { return folder() + "/" + name; };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mdi_main& frame = startFrame();
        if (c.listOpen) {
            // An edited list asks its closing question: No lets it close, Cancel keeps it.
            openList(first).vChanged = true;
        }
        // Comes after the first list is opened, so that nothing from the preparation counts as
        // part of the load.
        dialogs_.clearRecords();
        dialogs_.answerFileDialog(
            kLoadTitle, c.chosen ? std::optional<std::string>(inFolder(c.chosen)) : std::nullopt);
        // Answers are queued just for the questions a case expects. Any other question would find
        // none and be recorded as unexpected.
        if (c.warning) {
            dialogs_.answerMessage("WARNING", *c.warning);
        }
        // The edited list is asked to close only once the warning is accepted. No drops the edits
        // and lets it close; Cancel keeps it open.
        if (c.warning == MessageAnswer::Yes) {
            dialogs_.answerMessage(
                "SAVE?", c.closing == Closing::Allowed ? MessageAnswer::No : MessageAnswer::Cancel);
        }
        if (c.cannotLoad) {
            dialogs_.answerMessage("CANNOT LOAD", MessageAnswer::Ok);
        }

        frame.mnu_file_open_Click();
        settle();

        // The titles are kept in the order shown and compared as a whole, so a missing, extra or
        // misplaced question fails the case.
        std::vector<std::string> titles;
        for (const auto& message : dialogs_.messages()) {
            titles.push_back(message.title);
            if (message.title == "WARNING") {
                EXPECT_EQ(message.text, kWarningText);
                EXPECT_EQ(message.icon, MessageIcon::Exclamation);
                EXPECT_EQ(message.buttons, MessageButtons::YesNo);
            } else if (message.title == "CANNOT LOAD") {
                EXPECT_EQ(message.text, kCannotLoadText);
                EXPECT_EQ(message.icon, MessageIcon::Error);
                EXPECT_EQ(message.buttons, MessageButtons::Ok);
            }
        }
        // Builds the expected order from the case. "missing file, list open" gives WARNING, SAVE?,
        // CANNOT LOAD; "chosen, nothing open" gives an empty list.
        std::vector<std::string> expectedTitles;
        if (c.warning) {
            expectedTitles.push_back("WARNING");
        }
        if (c.warning == MessageAnswer::Yes) {
            expectedTitles.push_back("SAVE?");
        }
        if (c.cannotLoad) {
            expectedTitles.push_back("CANNOT LOAD");
        }
        EXPECT_EQ(titles, expectedTitles);

        if (c.openAfter) {
            ASSERT_NE(frame.listWindow(), nullptr);
            EXPECT_EQ(frame.listWindow()->vCommandFile, inFolder(c.openAfter));
            EXPECT_EQ(frame.startWindow(), nullptr);
        } else {
            EXPECT_EQ(frame.listWindow(), nullptr);
            EXPECT_NE(frame.startWindow(), nullptr);
        }
        // Whatever becomes of the load, the frame itself must not close.
        EXPECT_EQ(frameClosedCount_, 0);
    }
}

// A list that cannot be read whole is not opened, neither empty nor cut short: the user is told
// which file and why, the start screen stays, and the file is left as it is.
TEST_F(OpenListTest, LoadDoesNotOpenAListThatCannotBeReadWhole) {
    const std::string locked = writeList("locked.lcl");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    // Asks the system instead of assuming that the mode is obeyed, because root may read the file
    // even with mode 0.
    const bool permissionsApply = ::access(locked.c_str(), R_OK) != 0;  // not so for root
    const std::string pipe = folder() + "/pipe.lcl";
    // Has no writer, so a plain open for reading would wait; the load must refuse it by its type.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string huge = writeList("huge.lcl");
    // One byte over the limit, which is the smallest size that must be refused.
    ASSERT_EQ(::truncate(huge.c_str(), kMaxCommandListFileBytes + 1), 0);  // sparse
    // A folder whose name ends like a list file, so that the name alone does not give it away.
    const std::string sub = folder() + "/sub.lcl";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sub)));

    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {sub, "Is a directory"},
        {pipe, "not a regular file but a named pipe (FIFO)"},
        {"/dev/zero", "not a regular file but a device"},
        {huge, "larger than 64 MB, far more than any command list"},
    };
    // Where permissions are not enforced the list would simply open, and the message expected
    // below would not come.
    if (permissionsApply) {
        cases.push_back({locked, "Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        mdi_main& frame = startFrame();
        dialogs_.clearRecords();
        dialogs_.answerFileDialog(kLoadTitle, c.path);
        dialogs_.answerMessage("CANNOT LOAD", MessageAnswer::Ok);

        frame.mnu_file_open_Click();
        settle();

        // No list is open at this point, so the failure is the only message and no warning comes
        // before it.
        ASSERT_EQ(dialogs_.messages().size(), 1u);
        const auto& message = dialogs_.messages()[0];
        // The path and the reason follow after a blank line, for example "/dev/zero: not a regular
        // file but a device".
        EXPECT_EQ(message.text,
                  "There has been a problem reading the command list, so it was not opened.\r\n"
                  "\r\n" +
                      c.path + ": " + c.reason);
        EXPECT_EQ(message.icon, MessageIcon::Error);
        EXPECT_EQ(frame.listWindow(), nullptr);
        EXPECT_NE(frame.startWindow(), nullptr);
    }
    ::chmod(locked.c_str(), 0600);
    // The file can be read again now that its mode has been restored. Its bytes must be the ones
    // written at the start.
    QFile file(QString::fromStdString(locked));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(kSmallList));
}

TEST_F(OpenListTest, LoadedListIsReadAndCounted) {
    mdi_main& frame = startFrame();
    fra_main& list = openList(writeList("game.lcl"));
    EXPECT_EQ(list.parentWidget(), frame.clientArea());
    EXPECT_EQ(list.pos(), QPoint(0, 0));
    EXPECT_EQ(list.oCommand->groupCount(), 1);
    EXPECT_EQ(list.oCommand->commandCount(), 2);
    // Comes from the loaded file; a newly created list starts with the opposite value.
    EXPECT_FALSE(list.oCommand->vConfidenceThreshold);
    // Loading does not count as an edit, so a list that is closed untouched asks nothing.
    EXPECT_FALSE(list.vChanged);
    EXPECT_FALSE(list.unloading);
}

TEST_F(OpenListTest, CreateStartsAnEmptyList) {
    mdi_main& frame = startFrame();
    // The start window's New button goes to the File menu's handler.
    emit frame.startWindow()->img_new->Click();
    settle();
    fra_main* list = frame.listWindow();
    ASSERT_NE(list, nullptr);
    // A new list does not belong to a file yet, so its path is empty.
    EXPECT_EQ(list->vCommandFile, "");
    EXPECT_EQ(list->oCommand->groupCount(), 0);
    EXPECT_EQ(list->oCommand->commandCount(), 0);
    EXPECT_TRUE(list->oCommand->vConfidenceThreshold);
    EXPECT_EQ(frame.startWindow(), nullptr);
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(OpenListTest, CreateWithAListOpenKeepsThatList) {
    mdi_main& frame = startFrame();
    fra_main& open = openList(writeList("game.lcl"));
    // Edited, so closing it would ask a question no answer is set for.
    open.vChanged = true;
    frame.findChild<QAction*>("mnu_file_create")->trigger();
    settle();
    // Compares addresses: it must be the same window, not a new one showing the same file.
    EXPECT_EQ(frame.listWindow(), &open);
    EXPECT_EQ(open.vCommandFile, folder() + "/game.lcl");
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(OpenListTest, StartWindowLoadButtonAsksForAFile) {
    mdi_main& frame = startFrame();
    dialogs_.answerFileDialog(kLoadTitle, std::nullopt);
    emit frame.startWindow()->img_load->Click();
    EXPECT_EQ(dialogs_.fileDialogs().size(), 1u);
}

TEST_F(OpenListTest, ClosingTheListBringsBackTheStartWindow) {
    mdi_main& frame = startFrame();
    fra_main& list = openList(writeList("game.lcl"));
    // The list is unedited and no answer is queued, so closing must go through without a question.
    emit list.cmd_close->Click();
    settle();
    EXPECT_EQ(frame.listWindow(), nullptr);
    ASSERT_NE(frame.startWindow(), nullptr);
    EXPECT_TRUE(frame.startWindow()->isVisible());
}

using TerminateTest = ShellTest;

TEST_F(TerminateTest, ClosesWindowsLastOpenedFirstThenEnds) {
    mdi_main& frame = startFrame();
    fra_main& list = openList(writeList("game.lcl"));
    list.vChanged = true;
    dialogs_.answerMessage("SAVE?", MessageAnswer::No);
    // Lives on the stack, so closing may hide it but must not delete it; its visibility is still
    // read afterwards.
    QWidget about;
    about.setObjectName("frm_about");
    about.show();
    // The window has no parent, so the frame has to be told about it to close it when the program
    // ends.
    frame.trackWindow(&about);

    CloseRecorder recorder;
    // The element type is spelled out because the three pointers have different types. They are
    // watched in the order opened, so the reverse order expected below can come only from the
    // closing.
    for (QObject* window : std::initializer_list<QObject*>{&frame, &list, &about}) {
        recorder.watch(window);
    }
    frame.TerminateProgram();
    settle();

    // The frame comes last, so a window that refuses can still stop the program from ending.
    EXPECT_EQ(recorder.asked, (std::vector<std::string>{"frm_about", "fra_main", "mdi_main"}));
    EXPECT_EQ(dialogs_.messages().size(), 1u) << "the list's closing question";
    EXPECT_EQ(frameClosedCount_, 1);
    EXPECT_FALSE(frame.isVisible());
    EXPECT_FALSE(about.isVisible());
    // The list's closing does not bring the start window back while the program ends.
    EXPECT_EQ(frame.startWindow(), nullptr);
    EXPECT_EQ(frame.listWindow(), nullptr);
}

TEST_F(TerminateTest, CancelledCloseStopsItAndALaterOneStillWorks) {
    mdi_main& frame = startFrame();
    fra_main& list = openList(writeList("game.lcl"));
    list.vChanged = true;
    // The window opened later is closed first and stays closed; the list then refuses, and the
    // frame is left open.
    dialogs_.answerMessage("SAVE?", MessageAnswer::Cancel);
    QWidget about;
    about.show();
    frame.trackWindow(&about);

    frame.TerminateProgram();
    settle();
    EXPECT_FALSE(about.isVisible()) << "opened after the list, so closed before it";
    EXPECT_EQ(frame.listWindow(), &list);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frameClosedCount_, 0);

    // The edits are still there, so the question comes again. A cancelled ending must leave
    // nothing behind that blocks the next one.
    dialogs_.answerMessage("SAVE?", MessageAnswer::No);
    frame.TerminateProgram();
    settle();
    EXPECT_EQ(frame.listWindow(), nullptr);
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(frameClosedCount_, 1);
}

TEST_F(TerminateTest, ClosingTheFrameEndsTheProgramUnlessTheListRefuses) {
    mdi_main& frame = startFrame();
    fra_main& list = openList(writeList("game.lcl"));
    list.vChanged = true;
    dialogs_.answerMessage("SAVE?", MessageAnswer::Cancel);

    // close() returns false when the close is refused, here because the list cancels it.
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.listWindow(), &list);
    EXPECT_EQ(frameClosedCount_, 0);

    dialogs_.answerMessage("SAVE?", MessageAnswer::No);
    // Set up after the refused attempt, so it counts just the second one. Closing the frame also
    // closes the list, and that must not make the frame close again.
    CloseRecorder recorder;
    recorder.watch(&frame);
    EXPECT_TRUE(frame.close());
    settle();
    EXPECT_EQ(recorder.asked.size(), 1u) << "the frame is closed once";
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(frame.listWindow(), nullptr);
    EXPECT_EQ(frameClosedCount_, 1);
}

}  // namespace
}  // namespace kelvora::testing
