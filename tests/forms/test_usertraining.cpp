// The voice training dialog on the offscreen platform, fed by a stand-in for the engine.

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/fake/FakeDialogs.h"
#include "platform/fake/RecordingEngineDialogs.h"
#include "speech/frm_usertraining.h"

namespace kelvora::testing {
namespace {

constexpr char kTitle[] = "Kelvora!";

// Plays the engine's part for the dialog out of plain fields. A test fills prompts, saved and
// profile before it builds the dialog, may change outcome between trainings, and afterwards reads
// what arrived in trained and forgotten.
struct TrainingHost : StubEngineHost {
    std::vector<std::string> voiceTrainingPrompts() override { return prompts; }
    // Keeps the callback so that speak() can hand capture reports straight to the dialog. An empty
    // function replaces it when the watching ends, which the last test checks.
    void watchCapture(std::function<void(const CaptureReport&)> onReport) override {
        watcher = std::move(onReport);
    }
    // Runs on the training's own thread, so the tests read trained only after training() has
    // turned false.
    VoiceTrainingOutcome trainVoice(const std::vector<PromptRecording>& recordings) override {
        trained = recordings;
        return outcome;
    }
    std::vector<PromptRecording> savedVoiceRecordings() override { return saved; }
    bool hasVoiceProfile() override { return profile; }
    bool forgetVoice(std::string&) override {
        profile = false;
        ++forgotten;
        return true;
    }

    // Ten different prompts. The tests count on this number and on the order: the progress maximum
    // is 10, and the first phrase added from saved recordings gets index 10.
    std::vector<std::string> prompts{"reload", "jump",    "crouch",   "fire",       "open map",
                                     "sprint", "zoom in", "zoom out", "quick save", "follow me"};
    std::function<void(const CaptureReport&)> watcher;
    std::vector<PromptRecording> trained;
    std::vector<PromptRecording> saved;
    // A successful training with three phrases held back, one recognised before and three after.
    // The result label turns these into 1 (33 %) and 3 (100 %).
    VoiceTrainingOutcome outcome{true, {}, 3, 1, 3, true};
    bool profile = false;
    int forgotten = 0;
};

/// Half a second of "speech" whose samples are all `value`.
void speak(TrainingHost& host, std::int16_t value) {
    // 13 reports of 640 samples give 8320 samples, the length the first test expects of one take.
    for (int report = 0; report < 13; ++report) {
        CaptureReport chunk{true, {}, {{-20, -23, false}}, {}, {}};
        chunk.samples.assign(640, value);
        // Calls the dialog's callback directly on the calling thread. A dialog must be alive and
        // watching, since calling an empty std::function throws.
        host.watcher(chunk);
    }
}

class VoiceTrainingDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Whatever the fake reports as unexpected fails the test. Tests that want a message box
        // queue its answer with answerMessage first.
        dialogs.onUnexpected([](const std::string& what) { ADD_FAILURE() << what; });
    }
    /// Records the prompt shown with samples of `value`.
    void record(frm_usertraining& dialog, std::int16_t value) {
        // The same button starts and ends a take, so only the samples spoken between the two
        // clicks belong to it. Ending a take with sound also moves on to another prompt.
        dialog.cmd_record->click();
        speak(host, value);
        dialog.cmd_record->click();
    }

    /// Adapt to my voice, and wait for the engine to finish.
    static void train(frm_usertraining& dialog) {
        dialog.cmd_train->click();
        // The click returns while the training still runs. qWaitFor keeps the event loop going, so
        // the dialog can take in the result, and gives up after five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.training(); }, 5000));
    }

    // The dialogs under test are locals of the test bodies and are destroyed before these members,
    // so the references they were given stay valid throughout.
    FakeDialogs dialogs;
    TrainingHost host;
};

TEST_F(VoiceTrainingDialog, RecordsEachPromptSkipsAndRecordsAgainWithProgress) {
    frm_usertraining dialog(dialogs, host, nullptr, kTitle);
    EXPECT_EQ(dialog.lbl_prompt->text(), QString("Say: reload"));
    EXPECT_EQ(dialog.bar_progress->maximum(), 10);
    // Were these samples kept, the first take would begin with 9 instead of the 1 checked below.
    speak(host, 9);  // not recording: nothing kept
    record(dialog, 1);
    EXPECT_EQ(dialog.lbl_prompt->text(), QString("Say: jump"));
    EXPECT_EQ(dialog.bar_progress->value(), 1);
    // Skipping moves the prompt on but not the bar, which counts recordings and not the position
    // in the list.
    dialog.cmd_skip->click();
    EXPECT_EQ(dialog.lbl_prompt->text(), QString("Say: crouch"));
    EXPECT_EQ(dialog.bar_progress->value(), 1);
    record(dialog, 3);
    // Back to "crouch", recorded again: the new take replaces the old one.
    dialog.cmd_back->click();
    // The changed caption shows that the dialog knows this prompt already has a take.
    EXPECT_EQ(dialog.cmd_record->text(), QString("&Record again"));
    record(dialog, 33);
    // The recordings come in prompt order, and a skipped prompt has no entry: "reload" is followed
    // directly by "crouch".
    const auto made = dialog.recordings();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].text, "reload");
    EXPECT_EQ(made[0].audio.front(), 1);
    EXPECT_EQ(made[1].text, "crouch");
    EXPECT_EQ(made[1].audio.front(), 33);
    // One take's length, not two: the second take was not appended to the first.
    EXPECT_EQ(made[1].audio.size(), 13u * 640);
    EXPECT_EQ(dialog.bar_progress->value(), 2);
}

TEST_F(VoiceTrainingDialog, ATakeWithoutSoundIsNotKept) {
    frm_usertraining dialog(dialogs, host, nullptr, kTitle);
    // Start and stop with no capture report in between give an empty take. The prompt must stay
    // where it is, so that the user can try again.
    dialog.cmd_record->click();
    dialog.cmd_record->click();
    EXPECT_TRUE(dialog.recordings().empty());
    EXPECT_EQ(dialog.lbl_prompt->text(), QString("Say: reload"));
    EXPECT_TRUE(dialog.lbl_status->text().contains("Nothing was recorded"));
}

TEST_F(VoiceTrainingDialog, AdaptsOnceEnoughAreRecordedAndShowsBeforeAndAfter) {
    frm_usertraining dialog(dialogs, host, nullptr, kTitle);
    for (std::size_t i = 0; i < frm_usertraining::kMinRecordings; ++i) {
        // Checked before each recording, so the last pass still finds the button disabled with one
        // recording too few. Together with the check after the loop this pins the exact threshold.
        EXPECT_FALSE(dialog.cmd_train->isEnabled()) << i;
        // The first take consists of zeros only and still counts, so a take is judged here by
        // having samples and not by their values.
        record(dialog, static_cast<std::int16_t>(i));
    }
    ASSERT_TRUE(dialog.cmd_train->isEnabled());
    train(dialog);
    EXPECT_EQ(host.trained.size(), frm_usertraining::kMinRecordings);
    EXPECT_EQ(dialog.lbl_result->text(),
              QString("Phrases kept back to check: 3. Recognised before: 1 (33 %), after: 3 "
                      "(100 %). The adaptation is saved in your voice profile."));
    // The picture is taken only when the variable names a folder. The short wait gives the shown
    // dialog time to paint.
    if (const QString folder = qEnvironmentVariable("KELVORA_SCREENSHOTS"); !folder.isEmpty()) {
        dialog.show();
        QTest::qWait(300);
        EXPECT_TRUE(dialog.grab().save(QDir(folder).filePath("voice-training.png")));
    }

    // The same recordings are trained again in the same dialog. Only the host's outcome differs,
    // so each changed ending of the label comes from that outcome.
    host.outcome.modelAdapted = true;
    train(dialog);
    EXPECT_TRUE(dialog.lbl_result->text().endsWith(
        "The adaptation, the acoustic model's included, is saved in your voice profile."));
    host.outcome.modelAdapted = false;
    // The note starts in lower case and has no full stop. The dialog makes a sentence of it, with
    // a capital letter and a stop after "(4 s)".
    host.outcome.note = "the acoustic model was not adapted: too little speech (4 s)";
    train(dialog);
    EXPECT_TRUE(dialog.lbl_result->text().endsWith(
        "saved in your voice profile. The acoustic model was not adapted: too little speech "
        "(4 s)."))
        << dialog.lbl_result->text().toStdString();

    host.outcome = VoiceTrainingOutcome{false, "the engine cannot load its model", 0, 0, 0, false};
    // Queued before the training starts, because the box opens while train() is still waiting for
    // the end.
    dialogs.answerMessage(kTitle, MessageAnswer::Ok);
    train(dialog);
    // Exactly one message also shows that the three successful trainings before it opened none.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].text.find("cannot load its model"), std::string::npos);
}

TEST_F(VoiceTrainingDialog, AdaptsOffTheInterfaceThreadAndCannotBeClosedMeanwhile) {
    // Holds the training at a known point until the test sets release, so the dialog can be
    // examined in the middle of it without relying on timing.
    struct SlowHost : TrainingHost {
        VoiceTrainingOutcome trainVoice(const std::vector<PromptRecording>& recordings) override {
            onThread = std::this_thread::get_id();
            std::unique_lock lock(mutex);
            // The predicate covers both a release that comes before the wait begins and a wake-up
            // without a notification.
            released.wait(lock, [this] { return release; });
            return TrainingHost::trainVoice(recordings);
        }
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::thread::id onThread;
    } slow;
    frm_usertraining dialog(dialogs, slow, nullptr, kTitle);
    dialog.show();
    for (std::size_t i = 0; i < frm_usertraining::kMinRecordings; ++i) {
        // The takes are made by hand because record() speaks through the fixture's host, while
        // this dialog listens to slow.
        dialog.cmd_record->click();
        speak(slow, 5);
        dialog.cmd_record->click();
    }
    dialog.cmd_train->click();
    ASSERT_TRUE(dialog.training());
    // The interface goes on: the meter moves, nothing can be started, the dialog stays open.
    CaptureReport loud{true, {}, {{-3, -6, false}}, {}, {}};
    // The report is delivered on the interface thread while the engine's thread is blocked, so the
    // meter can only move if the dialog still handles reports during a training.
    slow.watcher(loud);
    EXPECT_GT(dialog.bar_level->value(), 500);
    for (QPushButton* button : {dialog.cmd_train, dialog.cmd_record, dialog.cmd_close,
                                dialog.cmd_forget, dialog.cmd_back}) {
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    }
    // Both ways out are tried: reject(), which Qt also calls for the Escape key, and close(), as
    // for the window's close button.
    dialog.reject();
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());
    {
        // The flag changes under the mutex, so the change cannot fall between the waiting thread's
        // check of it and its going to sleep, where the notification would be lost.
        std::lock_guard lock(slow.mutex);
        slow.release = true;
    }
    slow.released.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.training(); }, 5000));
    // Read only after the training has ended, when the other thread no longer writes it.
    EXPECT_NE(slow.onThread, std::this_thread::get_id());
    EXPECT_EQ(slow.trained.size(), frm_usertraining::kMinRecordings);
    EXPECT_TRUE(dialog.lbl_result->text().contains("saved in your voice profile"));
    EXPECT_TRUE(dialog.cmd_close->isEnabled());
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(VoiceTrainingDialog, LoadsTheRecordingsOfAnEarlierTrainingToAdaptAgain) {
    // Two takes of "jump" and two phrases the prompts do not hold (an earlier list's).
    host.saved = {{"jump", std::vector<std::int16_t>(8000, 1)},
                  {"jump", std::vector<std::int16_t>(8000, 2)},
                  {"eject", std::vector<std::int16_t>(8000, 3)},
                  {"reload", {}},
                  {"land gear", std::vector<std::int16_t>(8000, 4)}};
    frm_usertraining dialog(dialogs, host, nullptr, kTitle);
    // Ten prompts and three additions. The first "jump" fills the existing prompt, its second take
    // needs an entry of its own, and "eject" and "land gear" are new. The empty "reload" adds
    // nothing.
    ASSERT_EQ(dialog.prompts().size(), 13u);
    EXPECT_EQ(dialog.prompts()[10], "jump");
    EXPECT_EQ(dialog.prompts()[11], "eject");
    EXPECT_EQ(dialog.prompts()[12], "land gear");
    EXPECT_EQ(dialog.bar_progress->value(), 4);
    EXPECT_EQ(dialog.bar_progress->maximum(), 13);
    // The first prompt still to read is shown; an empty saved take counts for nothing.
    EXPECT_EQ(dialog.lbl_prompt->text(), QString("Say: reload"));
    EXPECT_TRUE(dialog.lbl_status->text().contains("4 phrases recorded in an earlier training"))
        << dialog.lbl_status->text().toStdString();
    // The four takes go to prompts without a recording: first "reload", then past the loaded
    // "jump" to the next three. With the four loaded ones that makes the eight trained below.
    for (int i = 0; i < 4; ++i) {
        record(dialog, 7);
    }
    train(dialog);
    ASSERT_EQ(host.trained.size(), 8u);
    EXPECT_EQ(host.trained[0].text, "reload");
    EXPECT_EQ(host.trained[1].text, "jump");
    // Still the loaded sample 1 and not the new 7, so recording did not overwrite the earlier
    // take.
    EXPECT_EQ(host.trained[1].audio.front(), 1);
    EXPECT_EQ(host.trained[5].audio.front(), 2);
    EXPECT_EQ(host.trained[7].text, "land gear");
}

TEST_F(VoiceTrainingDialog, NeverHoldsMorePromptsThanTheMostATrainingTakes) {
    host.prompts.clear();
    for (int i = 0; i < 30; ++i) {
        host.prompts.push_back("new phrase " + std::to_string(i));
    }
    for (int i = 0; i < 30; ++i) {
        host.saved.push_back(
            {"old phrase " + std::to_string(i), std::vector<std::int16_t>(800, 1)});
    }
    frm_usertraining dialog(dialogs, host, nullptr, kTitle);
    // 30 new and 30 old phrases would make 60. At the limit of 40 the 30 recorded ones leave room
    // for ten new ones, indexes 0 to 9, so the old ones begin at index 10.
    ASSERT_EQ(dialog.prompts().size(), 40u);
    // Every recording is kept; new prompts not yet read give way.
    EXPECT_EQ(dialog.recordings().size(), 30u);
    EXPECT_EQ(dialog.prompts()[9], "new phrase 9");
    EXPECT_EQ(dialog.prompts()[10], "old phrase 0");
}

TEST_F(VoiceTrainingDialog, ForgetMyVoiceAsksFirst) {
    // Set before the dialog is built, so that it finds a profile and offers to forget it.
    host.profile = true;
    frm_usertraining dialog(dialogs, host, nullptr, kTitle);
    ASSERT_TRUE(dialog.cmd_forget->isEnabled());
    // The refusal comes first: it must leave the profile alone and the button usable for the
    // second try.
    dialogs.answerMessage(kTitle, MessageAnswer::No);
    dialog.cmd_forget->click();
    EXPECT_EQ(host.forgotten, 0);
    dialogs.answerMessage(kTitle, MessageAnswer::Yes);
    dialog.cmd_forget->click();
    EXPECT_EQ(host.forgotten, 1);
    EXPECT_FALSE(dialog.cmd_forget->isEnabled());
    EXPECT_EQ(dialogs.messages()[0].icon, MessageIcon::Question);
}

TEST_F(VoiceTrainingDialog, NamesEveryControlAndStopsWatchingWhenClosed) {
    {
        // The inner block destroys the dialog before the watcher is checked, so a callback that
        // outlived it would be noticed.
        frm_usertraining dialog(dialogs, host, nullptr, kTitle);
        EXPECT_EQ(dialog.windowTitle(), QString(kTitle));
        EXPECT_TRUE(dialog.isModal());
        for (QWidget* widget : dialog.findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QProgressBar*>(widget)) {
                EXPECT_FALSE(widget->accessibleName().isEmpty())
                    << widget->objectName().toStdString();
            }
        }
    }
    EXPECT_FALSE(host.watcher);
}

}  // namespace
}  // namespace kelvora::testing
