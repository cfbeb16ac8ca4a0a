// The speech engine set-up from the first-run dialog with the program's own engine dialogs:
// each shown modal over the dialog that asked, in order, a cancelled one followed by the next,
// and the thanks only after them.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/QtEngineDialogs.h"
#include "platform/fake/RecordingEngineDialogs.h"
#include "speech/frm_mictraining.h"
#include "speech/frm_recoprofile.h"
#include "speech/frm_setup.h"
#include "speech/frm_usertraining.h"
#include "test_frm_main_fixture.h"
#include "widgets/LiveButton.h"

namespace kelvora::start_screen_testing {
namespace {

/// An engine with no sound server: the dialogs still open and say so.
struct SilentEngineHost : StubEngineHost {
    void speechSettingsChanged() override { ++changes; }
    bool captureSources(std::vector<CaptureSourceInfo>&, std::string& error) override {
        error = "Connection refused";
        return false;
    }
    void watchCapture(std::function<void(const CaptureReport&)> onReport) override {
        watching = static_cast<bool>(onReport);
    }
    int changes = 0;
    bool watching = false;
};

class EngineSetupTest : public StartScreenTest {};

TEST_F(EngineSetupTest, SetUpNowShowsTheEnginesDialogsInOrderThenThanks) {
    QtEngineDialogs engineDialogs(store, dialogs);
    SilentEngineHost host;
    std::set<std::string> offered;
    for (const char* type : {kMicTrainingUI, kUserTrainingUI, kRecoProfilePropertiesUI}) {
        if (engineDialogs.offers(type)) {
            offered.insert(type);
        }
    }
    engine.setSupportedUI(offered);
    engine.setDialogs(&engineDialogs, &host);

    frm_main& start = startProgram();
    start.tmr_beg_Timer();
    frm_setup* setup = start.setupWindow();
    ASSERT_NE(setup, nullptr);

    // The "user" closes each dialog as it appears: the microphone dialog with Close, the profile
    // dialog with Cancel.
    struct Seen {
        std::string type;
        QWidget* owner;
        QString title;
        QString status;
    };
    std::vector<Seen> seen;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* mic = qobject_cast<frm_mictraining*>(modal)) {
            seen.push_back(
                {"mic", mic->parentWidget(), mic->windowTitle(), mic->lbl_status->text()});
            mic->cmd_close->click();
        } else if (auto* training = qobject_cast<frm_usertraining*>(modal)) {
            seen.push_back({"training", training->parentWidget(), training->windowTitle(), {}});
            training->reject();  // the window's close button
        } else if (auto* profile = qobject_cast<frm_recoprofile*>(modal)) {
            seen.push_back({"profile", profile->parentWidget(), profile->windowTitle(), {}});
            profile->cmd_cancel->click();
        }
    });
    user.start(20);
    std::size_t dialogsBeforeThanks = 0;
    dialogs.onAsked = [&](const std::string& title) {
        if (title == frm_setup::kCompleteTitle) {
            dialogsBeforeThanks = seen.size();
        }
    };
    dialogs.answers.answerMessage(frm_setup::kCompleteTitle, MessageAnswer::Ok);
    emit setup->cmd_setup->Click();
    dialogs.onAsked = nullptr;
    user.stop();

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].type, "mic");
    EXPECT_EQ(seen[1].type, "training");
    EXPECT_EQ(seen[2].type, "profile");
    for (const Seen& dialog : seen) {
        EXPECT_EQ(dialog.owner, setup) << dialog.type;
        EXPECT_EQ(dialog.title, QString("Kelvora!")) << dialog.type;
    }
    EXPECT_TRUE(seen[0].status.startsWith("No sound server: Connection refused"))
        << seen[0].status.toStdString();
    EXPECT_FALSE(host.watching) << "the meter stops with its dialog";
    EXPECT_EQ(host.changes, 0) << "nothing chosen, nothing stored";
    EXPECT_EQ(dialogsBeforeThanks, 3u);
    ASSERT_FALSE(dialogs.answers.messages().empty());
    EXPECT_EQ(dialogs.answers.messages().back().title, frm_setup::kCompleteTitle);
    EXPECT_TRUE(start.isEnabled());
}

}  // namespace
}  // namespace kelvora::start_screen_testing
