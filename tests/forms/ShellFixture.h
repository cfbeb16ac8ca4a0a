#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "app/mdi_main.h"
#include "editor/fra_main.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeInputCapture.h"
#include "platform/fake/FakeInputRecorder.h"
#include "platform/fake/FakeJoystickDriver.h"
#include "platform/fake/FakeKeyState.h"
#include "platform/fake/FakeKeyboardLayout.h"
#include "platform/fake/FakeSettingsStore.h"
#include "platform/fake/ScriptedSpeechEngine.h"

namespace kelvora::testing {

/// A list with one group and two commands.
inline constexpr char kSmallList[] =
    "ACTIVATION AA\r\nCONFIDENCETHRESHOLD 0\r\nGROUP weapons\r\nCOMMAND fire\r\nKEY MOUSE LEFT\r\n"
    "SHIFT=\r\nCTRL=\r\nALT=\r\nCOMMAND reload\r\nKEY r\r\nSHIFT=\r\nCTRL=\r\nALT=\r\n";

/// Runs what the event loop has queued (the start window's first activation, for one).
inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

/// Records, in order, the object names of the widgets that were asked to close.
class CloseRecorder : public QObject {
public:
    std::vector<std::string> asked;

    void watch(QObject* object) { object->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            asked.push_back(watched->objectName().toStdString());
        }
        return false;
    }
};

/// A start screen on an account that has run the program before (no first-run dialog) and
/// with no speech engine settings.
inline StartScreenServices startScreenServices(FakeSettingsStore& settings) {
    settings.put("KELVORA", "installation-specific", "runonce", "1");
    return StartScreenServices{.settings = settings, .createSpeech = {}};
}

/// A frame on FakeDialogs whose program folder is a fresh temporary folder. Every question the
/// frame asks without an answer set in advance fails the test, and so does an answer left over.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        dialogs_.onUnexpected([](const std::string& what) { ADD_FAILURE() << what; });
    }

    void TearDown() override {
        EXPECT_TRUE(dialogs_.unusedAnswers().empty())
            << "unused answer for " << dialogs_.unusedAnswers().front();
        frame_.reset();
    }

    std::string folder() const { return folder_.path().toStdString(); }

    /// Writes a list into the program folder, or into `into` when given.
    std::string writeList(const QString& name, const char* content = kSmallList,
                          const QString& into = QString()) {
        const QString path = QDir(into.isEmpty() ? folder_.path() : into).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path.toStdString();
    }

    /// Creates and shows the frame, and lets the start window's first activation run.
    mdi_main& startFrame(const std::vector<std::string>& arguments = {},
                         const std::string& programFolder = std::string()) {
        ShellEnvironment environment;
        environment.arguments = arguments;
        environment.programFolder = programFolder.empty() ? folder() : programFolder;
        frame_ = std::make_unique<mdi_main>(dialogs_, environment, startScreenServices(settings_));
        frame_->setEditorServices(editorServices());
        QObject::connect(frame_.get(), &mdi_main::frameClosed, [this] { ++frameClosedCount_; });
        frame_->show();
        settle();
        return *frame_;
    }

    /// The list window on the scripted speech engine and the recording input fakes.
    EditorServices editorServices() {
        return EditorServices{.engine = engine_,
                              .injector = recorder_,
                              .layout = layout_,
                              .keyState = keyState_,
                              .clock = clock_,
                              .joystickDriver = joysticks_,
                              .dialogs = dialogs_,
                              .webSiteAddress = "https://kelvora.example/",
                              .inputCapture = &capture_};
    }

    /// Opens the list at `path` as the frame's list window.
    fra_main& openList(const std::string& path) {
        EXPECT_TRUE(frame_->loadCommandList(path));
        fra_main* list = frame_->listWindow();
        EXPECT_NE(list, nullptr);
        return *list;
    }

    QTemporaryDir folder_;
    FakeDialogs dialogs_;
    FakeSettingsStore settings_;
    ScriptedSpeechEngine engine_;
    VirtualClock clock_;
    FakeInputRecorder recorder_{clock_};
    FakeKeyboardLayout layout_;
    FakeKeyState keyState_;
    FakeJoystickDriver joysticks_;
    FakeInputCapture capture_;
    std::unique_ptr<mdi_main> frame_;
    int frameClosedCount_ = 0;
};

}  // namespace kelvora::testing
