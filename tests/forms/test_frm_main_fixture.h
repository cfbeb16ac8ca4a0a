#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "app/mdi_main.h"
#include "editor/fra_main.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeInputRecorder.h"
#include "platform/fake/FakeJoystickDriver.h"
#include "platform/fake/FakeKeyState.h"
#include "platform/fake/FakeKeyboardLayout.h"
#include "platform/fake/FakeSettingsStore.h"
#include "platform/fake/ScriptedSpeechEngine.h"
#include "speech/cls_speech.h"
#include "speech/frm_setup.h"

namespace kelvora::start_screen_testing {

inline constexpr char kApplication[] = "KELVORA";
inline constexpr char kSection[] = "installation-specific";
inline constexpr char kKey[] = "runonce";
inline constexpr char kWebSite[] = "https://kelvora.example/";
inline constexpr char kNoEngineTitle[] = "NO SPEECH ENGINE INSTALLED";

inline constexpr char kSmallList[] =
    "ACTIVATION AA\r\nCONFIDENCETHRESHOLD 0\r\nGROUP weapons\r\nCOMMAND fire\r\nKEY MOUSE LEFT\r\n"
    "SHIFT=\r\nCTRL=\r\nALT=\r\n";

inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

/// Message boxes answered in advance, with a look at the program's state at the moment each
/// one (or a file dialog) is asked: the moment is what some tests are about.
class WatchedDialogs : public Dialogs {
public:
    FakeDialogs answers;
    std::function<void(const std::string& title)> onAsked;

    MessageAnswer showMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override {
        if (onAsked) {
            onAsked(title);
        }
        return answers.showMessage(text, title, icon, buttons);
    }
    std::optional<std::string> showFileDialog(const FileDialogRequest& request) override {
        if (onAsked) {
            onAsked(request.title);
        }
        return answers.showFileDialog(request);
    }
};

/// The frame with its start screen on fakes: a settings store that outlives several starts of
/// the program (one account), the scripted speech engine with the recording input fakes, and a
/// browser that only notes what it was asked to open. The start screen's timers are taken off
/// the clock as soon as the screen exists, so that tests drive them tick by tick.
class StartScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        dialogs.answers.onUnexpected([](const std::string& what) { ADD_FAILURE() << what; });
    }

    void TearDown() override {
        const auto unused = dialogs.answers.unusedAnswers();
        EXPECT_TRUE(unused.empty()) << "unused answer for " << unused.front();
        EXPECT_EQ(engine.errors(), std::vector<std::string>{});
        frame.reset();
        settle();
    }

    /// The account has run the program before: no first-run dialog.
    void ranBefore() { store.put(kApplication, kSection, kKey, "1"); }

    StartScreenServices services() {
        return StartScreenServices{
            .settings = store,
            .createSpeech =
                [this](std::function<void()> terminate) {
                    ++recognisersMade;
                    return std::make_unique<cls_speech>(SpeechServices{
                        .engine = engine,
                        .injector = recorder,
                        .layout = layout,
                        .keyState = keyState,
                        .clock = clock,
                        .joystickDriver = joysticks,
                        .dialogs = dialogs,
                        .terminate = std::move(terminate),
                        .webSiteAddress = kWebSite,
                    });
                },
            .webSite = QUrl(QString::fromLatin1(kWebSite)),
            .openUrl = [this](const QUrl& address) { opened.push_back(address); },
        };
    }

    /// Creates the frame of a new start of the program; its start screen's timers are off the
    /// clock.
    void createFrame(const std::vector<std::string>& arguments = {}) {
        frame.reset();
        settle();
        ShellEnvironment environment;
        environment.arguments = arguments;
        environment.programFolder = folder_.path().toStdString();
        frame = std::make_unique<mdi_main>(dialogs, environment, services());
        frame->setEditorServices(EditorServices{.engine = engine,
                                                .injector = recorder,
                                                .layout = layout,
                                                .keyState = keyState,
                                                .clock = clock,
                                                .joystickDriver = joysticks,
                                                .dialogs = dialogs,
                                                .webSiteAddress = kWebSite});
        QObject::connect(frame.get(), &mdi_main::frameClosed, [this] { ++frameClosedCount; });
        takeTimersOffTheClock();
    }

    /// Starts the program (a new frame) and lets the start screen's first activation run.
    frm_main& startProgram(const std::vector<std::string>& arguments = {}) {
        createFrame(arguments);
        frame->show();
        settle();
        return *frame->startWindow();
    }

    /// The start screen now, with its timers off the clock.
    frm_main* startScreen() {
        takeTimersOffTheClock();
        return frame->startWindow();
    }

    void takeTimersOffTheClock() {
        if (frm_main* start = frame->startWindow()) {
            start->tmr_beg->setManual(true);
            start->tmr_slidehelp->setManual(true);
        }
    }

    /// Runs the slide-in to its end.
    static void slideIn(frm_main& start) {
        for (int tick = 0; tick < 40 && start.tmr_beg->Enabled(); ++tick) {
            start.tmr_beg_Timer();
        }
    }

    std::string writeList(const QString& name) {
        const QString path = QDir(folder_.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kSmallList);
        return path.toStdString();
    }

    QTemporaryDir folder_;
    WatchedDialogs dialogs;
    FakeSettingsStore store;
    ScriptedSpeechEngine engine;
    VirtualClock clock;
    FakeInputRecorder recorder{clock};
    FakeKeyboardLayout layout;
    FakeKeyState keyState;
    FakeJoystickDriver joysticks;
    std::vector<QUrl> opened;
    int recognisersMade = 0;
    int frameClosedCount = 0;
    std::unique_ptr<mdi_main> frame;
};

}  // namespace kelvora::start_screen_testing
