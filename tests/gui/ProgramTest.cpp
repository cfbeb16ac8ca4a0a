/*
 * Starts the built program as a child process and judges it from outside: by its state report on
 * standard output, its windows on the X server and the way it exits. The fixture's start()
 * launches a run, and waitForLine() and waitForWindow() poll through waitUntil() until the run has
 * got far enough to be checked. Runs within one test share the fixture's temporary folders, so a
 * later start meets the lock of an earlier one, while each test begins with fresh folders.
 * Processes still running at the end are killed in TearDown().
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "XWindows.h"

namespace kelvora::testing {
namespace {

// Limits each single wait, not a whole test.
constexpr int kPatienceMs = 15000;

// Checks the condition before the deadline, so one that already holds succeeds at once. Between
// checks it handles events and sleeps 20 ms; the time spent in the condition itself can push the
// end past the timeout.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = kPatienceMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

/// Runs the program in a private lock folder with its state report switched on.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        ASSERT_TRUE(lists_.isValid());
        listPath_ = QDir(lists_.path()).filePath("game.lcl");
        // The file object is local to SetUp(), so its destructor has flushed and closed the list
        // before a program reads it.
        QFile list(listPath_);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(
            "ACTIVATION AA\r\nCONFIDENCETHRESHOLD 1\r\nGROUP menus\r\nCOMMAND save\r\n"
            "KEY {F5}\r\nSHIFT=\r\nCTRL=\r\nALT=\r\nCOMMAND load\r\nKEY {F9}\r\n"
            "SHIFT=\r\nCTRL=\r\nALT=\r\n");
    }

    void TearDown() override {
        // Also reached when an assertion ended the test early. The processes stop here, before the
        // members and with them the temporary folders are destroyed.
        for (auto& process : started_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kPatienceMs);
            }
        }
    }

    QProcess& start(const QStringList& arguments) {
        // Held by pointer so that the reference returned for a first run stays valid when the
        // vector grows for a second.
        started_.push_back(std::make_unique<QProcess>());
        QProcess* process = started_.back().get();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime_.path());
        // The program keeps its first-run flag in the account's settings; a run under test
        // keeps it in a folder of its own.
        environment.insert("XDG_CONFIG_HOME", config_.path());
        environment.insert("KELVORA_REPORT_STATE", "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process->setProcessEnvironment(environment);
        // Kept apart so that the report can be read without error output in it, and so that a test
        // can check each channel for silence.
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QStringLiteral(KELVORA_PROGRAM), arguments);
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function must
        // return the process.
        EXPECT_TRUE(process->waitForStarted(kPatienceMs));
        return *process;
    }

    /// Waits for `line` in the program's state report; returns everything read so far.
    static bool waitForLine(QProcess& process, const QString& line, QString& output) {
        // Reading takes the bytes out of the process, so they are gathered in output across calls.
        // Only a whole line matches: a report that arrives in two pieces is found once the second
        // piece is there.
        return waitUntil([&] {
            process.waitForReadyRead(50);
            output += QString::fromUtf8(process.readAllStandardOutput());
            return output.split('\n').contains(line);
        });
    }

    // No shell is involved, so the quotes are not stripped and reach the program as part of the
    // argument.
    QString listArgument() const { return "-LIST:\"" + listPath_ + "\""; }
    // The counts belong to the list written in SetUp(): the group "menus" with the commands "save"
    // and "load".
    QString listLine() const { return "list window: " + listPath_ + "; 1 groups, 2 commands"; }

    std::vector<std::unique_ptr<QProcess>> started_;
    QTemporaryDir runtime_;
    QTemporaryDir config_;
    QTemporaryDir lists_;
    QString listPath_;
};

/// Waits until `window` is among the process's windows; returns its X window.
std::uint64_t waitForWindow(const QProcess& process, const std::string& title) {
    // 0 stands for no window, and is what the caller gets when the time runs out.
    std::uint64_t id = 0;
    waitUntil([&] {
        for (const auto& window : viewableWindowsOf(process.processId())) {
            if (window.title == title) {
                id = window.id;
            }
        }
        return id != 0;
    });
    return id;
}

TEST_F(ProgramTest, OpensTheListNamedOnTheCommandLineInOneFixedWindow) {
    QProcess& program = start({listArgument()});
    QString output;
    ASSERT_TRUE(waitForLine(program, listLine(), output)) << output.toStdString();
    ASSERT_NE(waitForWindow(program, "Kelvora!"), 0u);

    const auto windows = viewableWindowsOf(program.processId());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, "Kelvora!");
    EXPECT_EQ(windows[0].width, 800);
    EXPECT_EQ(windows[0].height, 600);

    // Closing the frame ends the program.
    requestClose(windows[0].id);
    ASSERT_TRUE(program.waitForFinished(kPatienceMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput()).contains("frame closed"));
}

TEST_F(ProgramTest, CommandLineErrorEndsTheProgramAfterItsMessage) {
    QProcess& program = start({"-LIST:game.lcl"});
    const std::uint64_t message = waitForWindow(program, "COMMAND-LINE ERROR");
    ASSERT_NE(message, 0u);
    // A process that has not exited shows that the message holds the program until someone closes
    // it.
    EXPECT_EQ(program.state(), QProcess::Running) << "the message waits for the user";

    requestClose(message);
    ASSERT_TRUE(program.waitForFinished(kPatienceMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // The program ends with code 0 even after a command-line error, so only the message tells the
    // user about it.
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QString::fromUtf8(program.readAllStandardOutput()).contains("list window"));
}

TEST_F(ProgramTest, SecondStartEndsAtOnceWithoutAWindow) {
    QProcess& first = start({listArgument()});
    QString output;
    // The second start must not come before this line, or the two runs could race for the lock and
    // the wrong one might give way.
    ASSERT_TRUE(waitForLine(first, listLine(), output)) << output.toStdString();

    QProcess& second = start({listArgument()});
    ASSERT_TRUE(second.waitForFinished(kPatienceMs)) << "the second start keeps running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty()) << "the second start opened a window";
    EXPECT_TRUE(second.readAllStandardError().isEmpty()) << "the second start was not silent";

    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(viewableWindowsOf(first.processId()).size(), 1u);
}

TEST_F(ProgramTest, LockOfAKilledRunDoesNotBlockTheNextStart) {
    QProcess& crashed = start({});
    QString output;
    ASSERT_TRUE(waitForLine(crashed, "start window", output)) << output.toStdString();
    // kill() sends SIGKILL on Unix, which the program cannot handle, so it gets no chance to
    // remove its lock.
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished(kPatienceMs));
    // Makes sure the leftover lock is really there; without it the next start would prove nothing.
    ASSERT_FALSE(QDir(runtime_.path()).entryList({"*.lock"}, QDir::Files).isEmpty())
        << "a killed run leaves its lock behind";

    QProcess& next = start({listArgument()});
    // waitForLine() searches everything gathered so far, so the killed run's report is dropped
    // first.
    output.clear();
    EXPECT_TRUE(waitForLine(next, listLine(), output)) << output.toStdString();
    EXPECT_EQ(next.state(), QProcess::Running);
}

}  // namespace
}  // namespace kelvora::testing
