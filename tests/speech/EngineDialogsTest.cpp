// The PocketSphinx engine's own dialogs: offered only through the dialogs the program hands in,
// shown with the owner and title asked for, and the settings a dialog stores taken by the
// running engine between utterances.

#include <gtest/gtest.h>

#include "SpeechTestSupport.h"
#include "platform/fake/FakeSettingsStore.h"
#include "platform/fake/RecordingEngineDialogs.h"
#include "speech/SpeechProfile.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

using EndOfAudio = PocketSphinxRecoContext::EndOfAudio;

const char* const kTypes[] = {kMicTrainingUI, kUserTrainingUI, kRecoProfilePropertiesUI};

std::unique_ptr<AudioSource> noSource() {
    return nullptr;
}

TEST(EngineDialogs, WithoutDialogsHandedInTheEngineOffersNone) {
    QueueDispatcher ui;
    PocketSphinxEngine engine(testConfig(), ui, noSource);
    std::string error;
    auto context = engine.CreateSharedRecoContext(error);
    ASSERT_TRUE(context) << error;
    for (const char* type : {kMicTrainingUI, kUserTrainingUI, kRecoProfilePropertiesUI, ""}) {
        EXPECT_FALSE(context->IsUISupported(type)) << type;
        context->DisplayUI(0, "Kelvora!", type);  // returns at once, shows nothing
    }
}

TEST(EngineDialogs, OffersWhatTheDialogsOfferAndShowsItWithOwnerAndTitle) {
    QueueDispatcher ui;
    RecordingEngineDialogs dialogs({kRecoProfilePropertiesUI, "SomethingElse"});
    PocketSphinxEngine engine(testConfig(), ui, noSource, {}, &dialogs);
    std::string error;
    auto context = engine.CreateSharedRecoContext(error);
    ASSERT_TRUE(context) << error;

    EXPECT_FALSE(context->IsUISupported(kMicTrainingUI));
    EXPECT_FALSE(context->IsUISupported(kUserTrainingUI));
    EXPECT_TRUE(context->IsUISupported(kRecoProfilePropertiesUI));
    // A type outside the three is never passed on, whatever the dialogs claim.
    EXPECT_FALSE(context->IsUISupported("SomethingElse"));

    for (const char* type : kTypes) {
        context->DisplayUI(0x4a00007, "Kelvora!", type);
    }
    context->DisplayUI(1, "Kelvora!", "SomethingElse");
    using Shown = RecordingEngineDialogs::Shown;
    EXPECT_EQ(dialogs.shown,
              (std::vector<Shown>{{0x4a00007, "Kelvora!", kRecoProfilePropertiesUI}}));
}

TEST(EngineDialogs, AllThreeOfferedAreShownInTheOrderAsked) {
    QueueDispatcher ui;
    RecordingEngineDialogs dialogs;
    PocketSphinxEngine engine(testConfig(), ui, noSource, {}, &dialogs);
    std::string error;
    auto context = engine.CreateSharedRecoContext(error);
    ASSERT_TRUE(context) << error;
    for (const char* type : kTypes) {
        EXPECT_TRUE(context->IsUISupported(type)) << type;
        context->DisplayUI(7, "Kelvora!", type);
    }
    using Shown = RecordingEngineDialogs::Shown;
    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{7, "Kelvora!", kMicTrainingUI},
                                                 {7, "Kelvora!", kUserTrainingUI},
                                                 {7, "Kelvora!", kRecoProfilePropertiesUI}}));
}

/// The profile the dialog stores, read by the engine as the program reads it.
struct ProfileEngine {
    explicit ProfileEngine(PocketSphinxConfig config = testConfig())
        : engine(config, ui, noSource, {}, &dialogs, [this](PocketSphinxConfig& fresh) {
              std::vector<std::string> problems;
              readSpeechSettings(settings, fresh, problems);
          }) {
        std::string error;
        context = engine.createContext(error);
        EXPECT_TRUE(context) << error;
        if (context) {
            context->SetEventSink(&sink);
        }
    }
    /// Shows the profile dialog, in which the "user" stores `profile`.
    void store(const SpeechProfile& profile) {
        dialogs.onShow = [&](const std::string&, EngineDialogHost& host) {
            profile.write(settings);
            host.speechSettingsChanged();
        };
        context->DisplayUI(0, "Kelvora!", kRecoProfilePropertiesUI);
        context->waitForSettings();
    }

    QueueDispatcher ui;
    FakeSettingsStore settings;
    RecordingEngineDialogs dialogs;
    PocketSphinxEngine engine;
    std::unique_ptr<PocketSphinxRecoContext> context;
    RecordingSink sink;
};

TEST(EngineDialogs, StoredProfileIsTakenByTheRunningEngine) {
    ProfileEngine running;
    ASSERT_TRUE(running.context);
    SpeechProfile profile;
    profile.rejectBelow = -30.5;
    profile.confidenceLowBelow = -50;
    profile.confidenceHighFrom = -10;
    profile.longSilenceMs = 900;
    profile.shortSilenceMs = 200;
    running.store(profile);
    const PocketSphinxConfig live = running.context->liveSettings();
    EXPECT_EQ(live.rejectBelow, -30.5);
    EXPECT_EQ(live.confidenceLowBelow, -50);
    EXPECT_EQ(live.confidenceHighFrom, -10);
    EXPECT_EQ(live.longSilenceMs, 900);
    EXPECT_EQ(live.shortSilenceMs, 200);

    // Restoring the defaults stores them, and the engine goes back to them.
    running.store(SpeechProfile{});
    EXPECT_EQ(running.context->liveSettings().rejectBelow, PocketSphinxConfig{}.rejectBelow);
    EXPECT_EQ(running.context->liveSettings().longSilenceMs, PocketSphinxConfig{}.longSilenceMs);
}

TEST(EngineDialogs, EveryContextOfTheEngineTakesTheProfileAndLaterOnesStartWithIt) {
    ProfileEngine running;
    ASSERT_TRUE(running.context);
    // The editor's recogniser, beside the set-up's context whose dialog changes the profile.
    std::string error;
    auto editor = running.engine.createContext(error);
    ASSERT_TRUE(editor) << error;
    SpeechProfile profile;
    profile.rejectBelow = -33;
    profile.longSilenceMs = 750;
    running.store(profile);
    editor->waitForSettings();
    EXPECT_EQ(editor->liveSettings().rejectBelow, -33);
    EXPECT_EQ(editor->liveSettings().longSilenceMs, 750);
    editor.reset();
    // A context gone is no longer told; one made now starts with the stored profile.
    running.store(profile);
    auto later = running.engine.createContext(error);
    ASSERT_TRUE(later) << error;
    EXPECT_EQ(later->liveSettings().rejectBelow, -33);
}

TEST(EngineDialogs, ProfileDefaultsAreTheEngines) {
    const SpeechProfile profile;
    const PocketSphinxConfig config;
    EXPECT_EQ(profile.rejectBelow, config.rejectBelow);
    EXPECT_EQ(profile.confidenceLowBelow, config.confidenceLowBelow);
    EXPECT_EQ(profile.confidenceHighFrom, config.confidenceHighFrom);
    EXPECT_EQ(profile.shortSilenceMs, config.shortSilenceMs);
    EXPECT_EQ(profile.longSilenceMs, config.longSilenceMs);
    EXPECT_EQ(profile.adaptToSpeaker, config.adaptToSpeaker);
    EXPECT_EQ(profile.captureDevice, config.captureDevice);
    // The slider reaches the default on both sides.
    EXPECT_LT(kRejectAcceptMost, profile.rejectBelow);
    EXPECT_GT(kRejectRejectMost, profile.rejectBelow);
}

TEST(EngineDialogs, RejectionLevelStoredInTheDialogChangesWhatIsHeardNext) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    ProfileEngine running;
    ASSERT_TRUE(running.context);
    CommandGrammar grammar(*running.context);
    grammar.load({"reload", "jump", "open map", "take cover"});
    running.context->waitForGrammar();
    SpeechClip clip;
    std::string error;
    ASSERT_TRUE(makeClip({"open map"}, testVoices().front(), {}, clip, error)) << error;
    const auto heard = [&] {
        std::string text;
        for (const HeardEvent& event : decodeSamples(*running.context, running.ui, running.sink,
                                                     clip.samples, EndOfAudio::EndUtterance)) {
            if (event.kind == HeardEvent::Kind::Recognition) {
                text += describeValues(event.result);
            }
        }
        return text;
    };
    EXPECT_EQ(heard(), "3");
    // Rejecting everything short of a perfect fit: the same words are now taken for talk.
    SpeechProfile strict;
    strict.rejectBelow = 0;
    running.store(strict);
    EXPECT_EQ(heard(), "");
    running.store(SpeechProfile{});
    EXPECT_EQ(heard(), "3");
}

}  // namespace
}  // namespace kelvora::testing
