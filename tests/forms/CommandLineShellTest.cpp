/*
 * Starts the main window with different command lines and checks which list opens, which message
 * appears and whether the program ends. The first test walks a table of arguments; the other two
 * check that the command line is acted on a single time, even when the start window is activated
 * again. Dialog answers are queued before the frame starts, because a command-line error shows its
 * message during the start, and the recorded messages and the close counter are read afterwards.
 * The last test builds its own frame and dialogs, since it has to act from inside the message box.
 */
#include "ShellFixture.h"
#include "model/cls_command.h"

#include <sys/stat.h>

namespace kelvora::testing {
namespace {

constexpr char kTitle[] = "COMMAND-LINE ERROR";
// Compared with the shown message character for character, so the CRLF pairs and the blank lines
// count.
constexpr char kArgumentError[] =
    "-LIST argument error!\r\nSyntax: -LIST:\"<commandlist path>\"\r\n\r\nKelvora! will now exit";

// The path may still hold the "<folder>" marker when the table is built; expand() fills it in
// before the texts are compared.
std::string notFound(const std::string& path) {
    return "Command list not found!\r\n\"" + path + "\"\r\n\r\nKelvora! will now exit";
}

using CommandLineShellTest = ShellTest;

// The reason begins with the path itself, as in "<folder>/sub: Is a directory", so no quotes are
// put round it here.
std::string unreadable(const std::string& reason) {
    return "Command list cannot be read!\r\n" + reason + "\r\n\r\nKelvora! will now exit";
}

TEST_F(CommandLineShellTest, HandlesTheListArgumentAtStart) {
    // A row fills openedList or error or neither, but not both. With neither, the start window is
    // expected to stay.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // "<folder>" stands for the program folder
        std::string openedList;              // empty: no list opens
        std::string error;                   // empty: no message; the program ends after one
    };
    const Case cases[] = {
        {"no arguments", {}, "", ""},
        {"only options", {"-verbose", "--"}, "", ""},
        {"bare name in the program folder", {"-LIST:\"game.lcl\""}, "<folder>/game.lcl", ""},
        {"keyword in lower case", {"-list:\"game.lcl\""}, "<folder>/game.lcl", ""},
        {"full path", {"-LIST:\"<folder>/game.lcl\""}, "<folder>/game.lcl", ""},
        {"quotes removed by the shell", {"-LIST:game.lcl"}, "<folder>/game.lcl", ""},
        {"quotes removed, a path with a space",
         {"-LIST:<folder>/my list.lcl"},
         "<folder>/my list.lcl",
         ""},
        {"a file argument", {"<folder>/my list.lcl"}, "<folder>/my list.lcl", ""},
        {"a file argument after options",
         {"-x", "--", "<folder>/game.lcl"},
         "<folder>/game.lcl",
         ""},
        {"nothing after the keyword", {"-LIST:"}, "", kArgumentError},
        {"empty quotes try the program folder",
         {"-LIST:\"\""},
         "",
         unreadable("<folder>/: Is a directory")},
        {"no such file", {"-LIST:\"other.lcl\""}, "", notFound("<folder>/other.lcl")},
        {"no such file argument", {"<folder>/other.lcl"}, "", notFound("<folder>/other.lcl")},
        {"a folder in place of a file",
         {"-LIST:\"<folder>/sub\""},
         "",
         unreadable("<folder>/sub: Is a directory")},
        {"a named pipe",
         {"<folder>/pipe.lcl"},
         "",
         unreadable("<folder>/pipe.lcl: not a regular file but a named pipe (FIFO)")},
        {"a device", {"/dev/zero"}, "", unreadable("/dev/zero: not a regular file but a device")},
    };
    int caseNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts its own program from a folder of its own.
        const QString programFolder = folder_.filePath(QString::number(++caseNumber));
        // Makes the case's own folder on the way to its "sub" folder, so it has to come before the
        // files are written there.
        QDir(programFolder).mkpath("sub");
        writeList("game.lcl", kSmallList, programFolder);
        writeList("my list.lcl", kSmallList, programFolder);
        // Opening a pipe for reading normally waits for a writer, and this one has none. If the
        // program opened it without looking at its type first, the case would hang instead of
        // failing.
        ASSERT_EQ(::mkfifo((programFolder + "/pipe.lcl").toLocal8Bit().constData(), 0600), 0);
        // Replaces every marker, starting again from the front after each one, so the folder's own
        // path must not contain "<folder>" or the loop would not end. In the fourth case
        // "<folder>/game.lcl" becomes the path of game.lcl in the subfolder named 4.
        auto expand = [&](std::string text) {
            const std::string marker = "<folder>";
            for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
                text.replace(at, marker.size(), programFolder.toStdString());
            }
            return text;
        };
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            arguments.push_back(expand(argument));
        }
        const bool fails = !c.error.empty();
        if (fails) {
            // Queued before the frame exists, because the message is shown while startFrame()
            // runs.
            dialogs_.answerMessage(kTitle, MessageAnswer::Ok);
        }
        dialogs_.clearRecords();
        // Set back for each case, so that the count of 1 or 0 below belongs to this frame alone.
        frameClosedCount_ = 0;

        mdi_main& frame = startFrame(arguments, programFolder.toStdString());

        if (fails) {
            // Has to stop the test on failure, as the first message is read right after it.
            ASSERT_EQ(dialogs_.messages().size(), 1u);
            const auto& message = dialogs_.messages()[0];
            EXPECT_EQ(message.text, expand(c.error));
            EXPECT_EQ(message.title, kTitle);
            EXPECT_EQ(message.icon, MessageIcon::Error);
            EXPECT_EQ(message.buttons, MessageButtons::Ok);
            EXPECT_EQ(frameClosedCount_, 1) << "the program ends";
            EXPECT_EQ(frame.startWindow(), nullptr);
            EXPECT_FALSE(frame.isVisible());
        } else {
            EXPECT_TRUE(dialogs_.messages().empty());
            EXPECT_EQ(frameClosedCount_, 0);
        }
        if (c.openedList.empty()) {
            EXPECT_EQ(frame.listWindow(), nullptr);
            // Without a list the start window is there exactly when no error was shown: it is
            // expected for "only options" and must be gone for "no such file".
            EXPECT_EQ(frame.startWindow() != nullptr, !fails);
        } else {
            ASSERT_NE(frame.listWindow(), nullptr);
            EXPECT_EQ(frame.listWindow()->vCommandFile, expand(c.openedList));
            EXPECT_EQ(frame.listWindow()->oCommand->commandCount(), 2);
            EXPECT_EQ(frame.startWindow(), nullptr);
        }
    }
}

TEST_F(CommandLineShellTest, IsHandledOncePerRun) {
    writeList("game.lcl");
    mdi_main& frame = startFrame({"-LIST:\"game.lcl\""});
    ASSERT_NE(frame.listWindow(), nullptr);

    // Closing the list brings the start window back; its activation must not reopen the list.
    ASSERT_TRUE(frame.listWindow()->close());
    settle();
    ASSERT_NE(frame.startWindow(), nullptr);
    // Tries both ways back to the command line: an activation event for the new start window, then
    // a direct call of commandlineParse().
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(frame.startWindow(), &activate);
    frame.commandlineParse();
    settle();
    EXPECT_EQ(frame.listWindow(), nullptr);
    EXPECT_NE(frame.startWindow(), nullptr);
}

// A message box runs its own event loop, and when it closes the start window is activated
// again: the command line must still be handled only once.
TEST(CommandLineReentry, ErrorIsShownOnceThoughTheStartWindowIsActivatedMeanwhile) {
    // Sends the activation while the message box is still being answered, which is the moment when
    // a second handling of the same error could begin.
    struct ReactivatingDialogs : FakeDialogs {
        mdi_main* frame = nullptr;
        bool reactivated = false;
        MessageAnswer showMessage(const std::string& text, const std::string& title,
                                  MessageIcon icon, MessageButtons buttons) override {
            if (!reactivated && frame->startWindow() != nullptr) {
                // Set before the event is sent. If the activation led to another message, this
                // method would be entered again, and the flag stops it from sending events without
                // end.
                reactivated = true;
                QEvent activate(QEvent::WindowActivate);
                QCoreApplication::sendEvent(frame->startWindow(), &activate);
            }
            return FakeDialogs::showMessage(text, title, icon, buttons);
        }
    } dialogs;
    // This test does not use the shared fixture, so it has to turn unexpected questions into
    // failures itself. With a single answer queued, a second message would be one of them.
    dialogs.onUnexpected([](const std::string& what) { ADD_FAILURE() << what; });
    dialogs.answerMessage(kTitle, MessageAnswer::Ok);
    QTemporaryDir programFolder;
    ShellEnvironment environment;
    environment.arguments = {"-LIST:\"missing.lcl\""};
    environment.programFolder = programFolder.path().toStdString();

    FakeSettingsStore settings;
    mdi_main frame(dialogs, environment, startScreenServices(settings));
    // The frame needs the dialogs to be built and the dialogs need the frame to activate its start
    // window, so the pointer is filled in between. It must be set before show(), because
    // showMessage() follows it.
    dialogs.frame = &frame;
    frame.show();
    settle();
    // Proves that the activation really took place during the message; without it, the single
    // message counted next would show nothing.
    EXPECT_TRUE(dialogs.reactivated);
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_FALSE(frame.isVisible());
}

}  // namespace
}  // namespace kelvora::testing
