/*
 * Builds a recogniser on fakes, so that a test can say commands and then read back the keystrokes
 * played, the texts raised and the dialogs shown. A test usually calls open(), which fills the
 * model, initialises recognition, loads the grammar and hands the model to the recogniser; after
 * editing the model it calls rebuild(). The recorder and the recogniser share one virtual clock,
 * and tests call WaitUntilPlayed() before they read what was played.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/cls_command.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeInputRecorder.h"
#include "platform/fake/FakeJoystickDriver.h"
#include "platform/fake/FakeKeyState.h"
#include "platform/fake/FakeKeyboardLayout.h"
#include "platform/fake/ScriptedSpeechEngine.h"
#include "speech/cls_speech.h"

namespace kelvora::testing_speech {

inline constexpr const char* kWebSite = "https://kelvora.example";
inline constexpr const char* kNoEngineTitle = "NO SPEECH ENGINE INSTALLED";

inline KeyRecord key(std::string name, std::int64_t hold = 0) {
    KeyRecord record;
    record.keyString = std::move(name);
    record.keyHold = hold;
    record.keyDelay = 0;
    record.keyRepeat = 1;
    return record;
}

inline KeyRecord withCtrl(KeyRecord record) {
    record.keyCtrl = 1;
    return record;
}

/// A recogniser on the scripted engine and the recording input fakes, with a virtual clock.
class SpeechFixture : public ::testing::Test {
protected:
    // A dialog the test did not prepare for is reported as a test failure.
    SpeechFixture() {
        dialogs.onUnexpected([](const std::string& what) { ADD_FAILURE() << what; });
    }

    void SetUp() override { create(); }

    // The wait comes first because keys may still be down while an utterance plays. A test may
    // have reset the recogniser, hence the null check; the engine and recorder checks run either
    // way.
    void TearDown() override {
        if (speech != nullptr) {
            speech->WaitUntilPlayed();
        }
        EXPECT_EQ(engine.errors(), std::vector<std::string>{});
        EXPECT_FALSE(recorder.holdsAnything());
    }

    void create(StopSwitch* stopSwitch = nullptr) {
        speech = std::make_unique<cls_speech>(SpeechServices{
            .engine = engine,
            .injector = recorder,
            .layout = layout,
            .keyState = keyState,
            .clock = clock,
            .joystickDriver = joysticks,
            .dialogs = dialogs,
            .terminate = [this] { ++terminateRequests; },
            .webSiteAddress = kWebSite,
            .stopSwitch = stopSwitch,
        });
        speech->Recognized = [this](const std::string& text) { recognized.push_back(text); };
    }

    /// Fills the model with these commands, in order, numbered from 1.
    void setCommands(const std::vector<std::pair<std::string, KeyList>>& commands) {
        model.cCommands.clear();
        model.cKeys.clear();
        for (const auto& [text, keys] : commands) {
            model.cCommands.push_back({text, 0});
            model.cKeys.push_back(keys);
        }
    }

    /// Loads the grammar from the model the way the editor window does when it opens a list,
    /// or rebuilds it after a command was changed or deleted.
    void loadGrammar() {
        // Command numbers start at 1 and the vector at 0, so number 1 is cCommands[0].
        for (std::int32_t k = 1; k <= model.commandCount(); ++k) {
            speech->LoadGrammarItem(model.cCommands[k - 1].commandString,
                                    static_cast<std::int16_t>(k));
        }
        speech->CommitGrammar();
    }

    void open(const std::vector<std::pair<std::string, KeyList>>& commands) {
        setCommands(commands);
        // On failure ASSERT_TRUE leaves only open(), so the test body itself goes on.
        ASSERT_TRUE(speech->InitRecognition());
        loadGrammar();
        speech->oCommandSet = &model;
    }

    void rebuild() {
        speech->RemoveAllGrammar();
        loadGrammar();
    }

    VirtualClock clock;
    FakeInputRecorder recorder{clock};
    FakeKeyboardLayout layout;
    FakeKeyState keyState;
    FakeJoystickDriver joysticks;
    FakeDialogs dialogs;
    ScriptedSpeechEngine engine;
    int terminateRequests = 0;
    cls_command model;
    // Declared after the fakes and the model it refers to, so it is destroyed before them.
    std::unique_ptr<cls_speech> speech;
    std::vector<std::string> recognized;
};

}  // namespace kelvora::testing_speech
