#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XWindows.h"
#include "app/ScriptedSpeechFeed.h"
#include "platform/InputInjector.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11InputInjector.h"
#include "platform/x11/X11StopKey.h"
#include "support/XEventRecorder.h"

namespace kelvora::testing {
namespace {

constexpr int kPatienceMs = 15000;

// F5 for "save", Shift + r twice for "reload", "a" held for half a minute for "hold", and
// Shift + w held for 20 seconds five times over for "march".
constexpr char kList[] =
    "ACTIVATION AA\r\nCONFIDENCETHRESHOLD 1\r\nGROUP menus\r\n"
    "COMMAND save\r\nKEY {F5}\r\nSHIFT=\r\nCTRL=\r\nALT=\r\n"
    "COMMAND reload\r\nKEY r\r\nREPEAT=2\r\nSHIFT=1\r\nCTRL=\r\nALT=\r\n"
    "COMMAND hold\r\nKEY a\r\nHOLD=30000\r\nSHIFT=\r\nCTRL=\r\nALT=\r\n"
    "COMMAND march\r\nKEY w\r\nHOLD=20000\r\nREPEAT=5\r\nSHIFT=1\r\nCTRL=\r\nALT=\r\n";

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

std::vector<std::string> keyEvents(const std::vector<test::RecordedEvent>& events) {
    std::vector<std::string> result;
    for (const auto& event : events) {
        if (event.type == test::RecordedEvent::Type::kKeyPress) {
            result.push_back("press " + event.keysym);
        } else if (event.type == test::RecordedEvent::Type::kKeyRelease) {
            result.push_back("release " + event.keysym);
        }
    }
    return result;
}

/// The real program on the scripted speech engine, with its own runtime, settings and state
/// folders, opened on a list with -LIST:. What a test writes to the script, the engine
/// "hears".
class ProgramEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        for (const char* folder : {"runtime", "config", "state", "lists"}) {
            ASSERT_TRUE(QDir(home_.path()).mkpath(folder));
        }
        listPath_ = path("lists/game.lcl");
        scriptPath_ = path("speech.txt");
        QFile list(listPath_);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(kList);
        QFile script(scriptPath_);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        ASSERT_TRUE(watcher_.ok()) << watcher_.error();
    }

    void TearDown() override {
        if (program_ && program_->state() != QProcess::NotRunning) {
            program_->kill();
            program_->waitForFinished(kPatienceMs);
        }
        watcher_.releaseEverything();
    }

    QString path(const char* name) const { return QDir(home_.path()).filePath(name); }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", path("runtime"));
        environment.insert("XDG_CONFIG_HOME", path("config"));
        environment.insert("XDG_STATE_HOME", path("state"));
        environment.insert("KELVORA_REPORT_STATE", "1");
        environment.insert("KELVORA_SPEECH_ENGINE", "scripted");
        environment.insert("KELVORA_SPEECH_SCRIPT", scriptPath_);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        return environment;
    }

    QProcess& start(const QProcessEnvironment& environment) {
        program_ = std::make_unique<QProcess>();
        program_->setProcessEnvironment(environment);
        program_->start(QStringLiteral(KELVORA_PROGRAM), {"-LIST:\"" + listPath_ + "\""});
        EXPECT_TRUE(program_->waitForStarted(kPatienceMs));
        return *program_;
    }

    /// Starts the program and waits until its editor window shows the list.
    bool startOnList() {
        start(environment());
        const QString line = "list window: " + listPath_ + "; 1 groups, 4 commands";
        return waitUntil([&] {
            program_->waitForReadyRead(50);
            output_ += QString::fromUtf8(program_->readAllStandardOutput());
            return output_.split('\n').contains(line);
        });
    }

    /// The engine hears one utterance: these commands said in a row.
    void say(const char* utterance) {
        QFile script(scriptPath_);
        ASSERT_TRUE(script.open(QIODevice::Append));
        script.write(QByteArray(utterance) + "\n");
    }

    QTemporaryDir home_;
    QString listPath_;
    QString scriptPath_;
    QString output_;
    std::unique_ptr<QProcess> program_;
    test::XEventRecorder watcher_;
};

TEST_F(ProgramEditorTest, SpokenCommandsEndAsKeystrokesOnTheXServer) {
    ASSERT_TRUE(startOnList()) << output_.toStdString();
    watcher_.clear();

    say("save");
    EXPECT_EQ(keyEvents(watcher_.waitForEvents(2, kPatienceMs)),
              (std::vector<std::string>{"press F5", "release F5"}));

    watcher_.clear();
    say("reload|save");
    EXPECT_EQ(keyEvents(watcher_.waitForEvents(10, kPatienceMs)),
              (std::vector<std::string>{"press Shift_L", "press r", "release r", "release Shift_L",
                                        "press Shift_L", "press r", "release r", "release Shift_L",
                                        "press F5", "release F5"}));
    EXPECT_TRUE(watcher_.keycodesDown().empty());
}

TEST_F(ProgramEditorTest, TerminationSignalLetsGoOfAHeldKeyAndEnds) {
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
        // A new run reads its script from the start: what the last run heard is not said again.
        QFile script(scriptPath_);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.close();
        output_.clear();
        ASSERT_TRUE(startOnList()) << output_.toStdString();
        watcher_.clear();
        say("hold");
        ASSERT_EQ(keyEvents(watcher_.waitForEvents(1, kPatienceMs)),
                  std::vector<std::string>{"press a"});

        // The key would stay down for half a minute; the signal ends that at once.
        ::kill(static_cast<pid_t>(program_->processId()), signalNumber);
        ASSERT_TRUE(program_->waitForFinished(kPatienceMs)) << "the hold was not interrupted";
        EXPECT_EQ(program_->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program_->exitCode(), 0);
        EXPECT_EQ(keyEvents(watcher_.events()), (std::vector<std::string>{"press a", "release a"}));
        EXPECT_TRUE(watcher_.keycodesDown().empty());
    }
}

// SIGKILL, a crash or an abort end the program without its own releases: the guardian lets go
// of the held key as soon as the program is gone.
TEST_F(ProgramEditorTest, AKilledOrCrashedRunHasItsKeysReleasedByTheGuardian) {
    for (const int signalNumber : {SIGKILL, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(signalNumber);
        QFile script(scriptPath_);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.close();
        output_.clear();
        ASSERT_TRUE(startOnList()) << output_.toStdString();
        watcher_.clear();
        say("hold");
        ASSERT_EQ(keyEvents(watcher_.waitForEvents(1, kPatienceMs)),
                  std::vector<std::string>{"press a"});

        ::kill(static_cast<pid_t>(program_->processId()), signalNumber);
        ASSERT_TRUE(program_->waitForFinished(kPatienceMs));
        EXPECT_EQ(program_->exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(keyEvents(watcher_.waitForEvents(2, kPatienceMs)),
                  (std::vector<std::string>{"press a", "release a"}));
        EXPECT_TRUE(watcher_.keycodesDown().empty());
    }
}

// The stop key, pressed while a macro holds Shift + w (so with Shift down), ends the macro at
// once and lets go of both keys; the program goes on recognising. Its default is Pause; the
// settings may name another key.
TEST_F(ProgramEditorTest, TheStopKeyEndsAMacroAndTheProgramGoesOn) {
    const struct {
        const char* setting;  // nullptr: no settings file
        const char* key;      // the X keysym pressed
    } cases[] = {{nullptr, "Pause"}, {"stop-key=F12", "F12"}};
    std::string error;
    std::unique_ptr<X11Display> display = X11Display::open("", error);
    ASSERT_TRUE(display) << error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.setting != nullptr) {
            ASSERT_TRUE(QDir(path("config")).mkpath("KELVORA"));
            QFile settings(path("config/KELVORA/KELVORA.conf"));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write(QByteArray("[playback]\n") + c.setting + "\n");
        }
        QFile script(scriptPath_);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.close();
        output_.clear();
        ASSERT_TRUE(startOnList()) << output_.toStdString();
        watcher_.clear();
        say("march");
        ASSERT_EQ(keyEvents(watcher_.waitForEvents(2, kPatienceMs)),
                  (std::vector<std::string>{"press Shift_L", "press w"}));

        const unsigned stopKey = X11StopKey::keycodeFor(*display, c.key);
        ASSERT_NE(stopKey, 0U);
        watcher_.xtestKey(stopKey, true);
        watcher_.xtestKey(stopKey, false);
        ASSERT_TRUE(waitUntil([&] { return watcher_.keycodesDown().empty(); }, 2000))
            << "the stop key did not end the macro";
        std::vector<std::string> events = keyEvents(watcher_.events());
        std::erase_if(events, [&](const std::string& e) { return e.ends_with(c.key); });
        EXPECT_EQ(events, (std::vector<std::string>{"press Shift_L", "press w", "release w",
                                                    "release Shift_L"}));

        watcher_.clear();
        say("save");
        EXPECT_EQ(keyEvents(watcher_.waitForEvents(2, kPatienceMs)),
                  (std::vector<std::string>{"press F5", "release F5"}));
        program_->terminate();
        ASSERT_TRUE(program_->waitForFinished(kPatienceMs));
    }
}

// Playing a half-minute hold does not block the window: an utterance heard meanwhile waits its
// turn, and closing the window at once ends the program, the hold and what was waiting.
TEST_F(ProgramEditorTest, ALongMacroLeavesTheWindowResponsive) {
    ASSERT_TRUE(startOnList()) << output_.toStdString();
    watcher_.clear();
    say("hold");
    ASSERT_EQ(keyEvents(watcher_.waitForEvents(1, kPatienceMs)),
              std::vector<std::string>{"press a"});
    say("save");
    QThread::msleep(2 * ScriptedSpeechFeed::kPollMs + 200);
    EXPECT_EQ(keyEvents(watcher_.events()), std::vector<std::string>{"press a"})
        << "the second utterance played before the first ended";

    const std::vector<XTopLevel> windows = viewableWindowsOf(program_->processId());
    ASSERT_EQ(windows.size(), 1U);
    requestClose(windows[0].id);
    ASSERT_TRUE(program_->waitForFinished(5000)) << "the window did not close during the hold";
    EXPECT_EQ(program_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(keyEvents(watcher_.events()), (std::vector<std::string>{"press a", "release a"}));
    EXPECT_TRUE(watcher_.keycodesDown().empty());
}

TEST_F(ProgramEditorTest, KeysLeftDownByAKilledRunAreReleasedAtStart) {
    // Another XTEST client holds a key as a killed run would have left it.
    std::string error;
    std::unique_ptr<X11Display> display = X11Display::open("", error);
    ASSERT_TRUE(display) << error;
    X11InputInjector leftover(*display);
    leftover.keybd_event(0x41, 0, 0, 0);  // "a" down
    display->sync();
    ASSERT_EQ(watcher_.keycodesDown().size(), 1u);

    ASSERT_TRUE(startOnList()) << output_.toStdString();
    EXPECT_TRUE(watcher_.keycodesDown().empty());
    EXPECT_TRUE(QString::fromUtf8(program_->readAllStandardError())
                    .contains("released 1 keys and mouse buttons left held down"));
}

TEST(ProgramDisplay, WithoutAnXDisplayTheProgramSaysSoAndEnds) {
    const struct {
        const char* display;  // nullptr: DISPLAY unset
        const char* says;
    } cases[] = {
        {nullptr, "No X display is set"},
        {":9999", "Cannot open the X display \":9999\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "unset");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        if (c.display) {
            environment.insert("DISPLAY", c.display);
        }
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(KELVORA_PROGRAM), {});
        ASSERT_TRUE(program.waitForFinished(kPatienceMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        const QString said = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(said.startsWith("kelvora: ")) << said.toStdString();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
    }
}

}  // namespace
}  // namespace kelvora::testing
