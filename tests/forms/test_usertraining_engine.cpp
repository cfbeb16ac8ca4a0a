// The voice training dialog against the real engine: the recordings an earlier training kept are
// loaded, and adapting again on them through the dialog (on the dialog's own thread) raises
// recognition of the held-back ones and rewrites the profile.

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>
#include <filesystem>

#include "app/QtDispatcher.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/RecordingEngineDialogs.h"
#include "platform/pocketsphinx/PocketSphinxEngine.h"
#include "platform/pocketsphinx/VoiceTraining.h"
#include "speech/VoicePrompts.h"
#include "speech/frm_usertraining.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

TEST(VoiceTrainingWithTheEngine, AdaptsAgainOnTheRecordingsAnEarlierTrainingKept) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kelvora-training-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    PocketSphinxConfig config;
    config.cepstralMeanPath.clear();
    config.adaptToSpeaker = false;
    config.speakerWarpPath = (folder / "speaker-warp").string();
    config.voiceProfilePath = (folder / "voice").string();

    // An earlier session: every prompt read twice by a voice the model fits badly, kept
    // without any adaptation learnt from it.
    std::vector<VoiceRecording> earlier;
    for (unsigned take = 0; take < 2; ++take) {
        for (const std::string& prompt : voiceTrainingPrompts({})) {
            ClipOptions options;
            options.seed = take + 1;
            SpeechClip clip;
            std::string error;
            ASSERT_TRUE(makeClip({prompt}, testVoices()[5], options, clip, error)) << error;
            earlier.push_back({prompt, played(clip.samples, 0.80)});
        }
    }
    VoiceTrainingResult nothingLearnt;
    nothingLearnt.trained = true;
    std::string error;
    ASSERT_TRUE(writeVoiceProfile(config.voiceProfilePath, earlier, nothingLearnt, error)) << error;

    QtDispatcher ui;
    RecordingEngineDialogs engineDialogs;
    PocketSphinxEngine engine(
        config, ui, [] { return std::unique_ptr<AudioSource>(); }, {}, &engineDialogs,
        [](PocketSphinxConfig& fresh) {
            fresh.speakerWarp = readSpeakerWarp(fresh.speakerWarpPath);
        });
    auto setup = engine.createContext(error);
    ASSERT_TRUE(setup) << error;

    FakeDialogs dialogs;
    dialogs.onUnexpected([](const std::string& what) { ADD_FAILURE() << what; });
    engineDialogs.onShow = [&](const std::string&, EngineDialogHost& host) {
        frm_usertraining dialog(dialogs, host, nullptr, "Kelvora!");
        // Both takes of every prompt are there to adapt on, nothing left to read.
        EXPECT_EQ(dialog.recordings().size(), earlier.size());
        EXPECT_EQ(dialog.bar_progress->value(), static_cast<int>(earlier.size()));
        ASSERT_TRUE(dialog.cmd_train->isEnabled());
        dialog.cmd_train->click();
        EXPECT_TRUE(dialog.training());
        ASSERT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.training(); }, 300000));
        const QString result = dialog.lbl_result->text();
        EXPECT_TRUE(result.contains("saved in your voice profile")) << result.toStdString();
        // "Recognised before: B (..%), after: A (..%)": the adaptation helped.
        const auto figure = [&result](const QString& after) {
            const int at = static_cast<int>(result.indexOf(after)) + static_cast<int>(after.size());
            return result.mid(at).section(' ', 0, 0).toInt();
        };
        EXPECT_GT(figure("after: "), figure("before: ")) << result.toStdString();
    };
    setup->DisplayUI(0, "Kelvora!", kUserTrainingUI);
    ASSERT_EQ(engineDialogs.shown.size(), 1u);
    EXPECT_LT(readVoiceProfileWarp(config.voiceProfilePath), 1.0);
    EXPECT_LT(readSpeakerWarp(config.speakerWarpPath), 1.0);
    EXPECT_EQ(readVoiceRecordings(config.voiceProfilePath).size(), earlier.size());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvora::testing
