// The recognition handler: which properties of a recognition are accepted, what is played,
// and what text is raised.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "test_speech_fixture.h"

namespace kelvora {
namespace {

using testing_speech::key;
using testing_speech::SpeechFixture;
using testing_speech::withCtrl;

/// One event of the recognition context, as the engine raises it.
struct Step {
    enum class Kind { PhraseStart, Interference, Recognition };
    Kind kind;
    std::vector<PhraseProperty> properties;
};

Step phraseStart() {
    return {Step::Kind::PhraseStart, {}};
}
Step interference() {
    return {Step::Kind::Interference, {}};
}
Step recognition(std::vector<PhraseProperty> properties) {
    return {Step::Kind::Recognition, std::move(properties)};
}

PhraseProperty said(const std::string& name, std::int32_t value,
                    int confidence = kConfidenceNormal) {
    return {name, 0, value, confidence};
}

struct HandlerCase {
    const char* name;
    bool confidenceThreshold;
    bool noActions;
    std::vector<Step> steps;
    std::vector<std::string> texts;  // Recognized, in order
    std::vector<std::string> trace;  // the input played
};

std::ostream& operator<<(std::ostream& out, const HandlerCase& row) {
    return out << row.name;
}

// The list every case runs on. With the fixed US layout 'r' is key 0x52 (scan 0x13), 'a' 0x41
// (0x1e), 'b' 0x42 (0x30), {F2} 0x71 (0x3c); Ctrl is 0x11 (0x1d).
const std::vector<std::pair<std::string, KeyList>> kCommands = {
    {"reload", {key("r")}},
    {"next weapon", {key("{F2}")}},
    {"combo", {withCtrl(key("a")), key("b")}},
    {"wave", {}},
};

const std::vector<std::string> kReloadAt0 = {"0 key 0x52 0x13 down", "30 key 0x52 0x13 up"};

const HandlerCase kHandlerCases[] = {
    {"OneCommand",
     false,
     false,
     {phraseStart(), recognition({said("reload", 1)})},
     {"reload "},
     kReloadAt0},
    // Each command is played in full, then 30 ms, before the next one said.
    {"TwoCommandsInSpokenOrder",
     false,
     false,
     {phraseStart(), recognition({said("next weapon", 2), said("reload", 1)})},
     {"next weapon reload "},
     {"0 key 0x71 0x3c down", "30 key 0x71 0x3c up", "60 key 0x52 0x13 down",
      "90 key 0x52 0x13 up"}},
    {"ThirtyMillisecondsAfterEveryRecord",
     false,
     false,
     {phraseStart(), recognition({said("combo", 3), said("reload", 1)})},
     {"combo reload "},
     {"0 key 0x11 0x1d down", "30 key 0x41 0x1e down", "60 key 0x41 0x1e up", "90 key 0x11 0x1d up",
      "120 key 0x42 0x30 down", "150 key 0x42 0x30 up", "180 key 0x52 0x13 down",
      "210 key 0x52 0x13 up"}},
    {"LowConfidenceDroppedWithTheThresholdOn",
     true,
     false,
     {phraseStart(),
      recognition({said("reload", 1, kConfidenceLow), said("next weapon", 2, kConfidenceNormal)})},
     {"next weapon "},
     {"0 key 0x71 0x3c down", "30 key 0x71 0x3c up"}},
    {"HighConfidenceKeptWithTheThresholdOn",
     true,
     false,
     {phraseStart(), recognition({said("reload", 1, kConfidenceHigh)})},
     {"reload "},
     kReloadAt0},
    {"OnlyLowConfidenceRaisesNothing",
     true,
     false,
     {phraseStart(), recognition({said("reload", 1, kConfidenceLow)})},
     {},
     {}},
    {"LowConfidencePlayedWithTheThresholdOff",
     false,
     false,
     {phraseStart(), recognition({said("reload", 1, kConfidenceLow)})},
     {"reload "},
     kReloadAt0},
    {"NoActionsShowsButPlaysNothing",
     false,
     true,
     {phraseStart(), recognition({said("next weapon", 2), said("reload", 1)})},
     {"next weapon reload "},
     {}},
    {"InterferenceSuppressesTheWholeRecognition",
     false,
     false,
     {phraseStart(), interference(), recognition({said("reload", 1), said("next weapon", 2)})},
     {},
     {}},
    {"TheNextPhraseStartClearsInterference",
     false,
     false,
     {phraseStart(), interference(), recognition({said("next weapon", 2)}), phraseStart(),
      recognition({said("reload", 1)})},
     {"reload "},
     kReloadAt0},
    {"InterferenceWithoutPhraseStartLasts",
     false,
     false,
     {phraseStart(), interference(), recognition({said("next weapon", 2)}),
      recognition({said("reload", 1)})},
     {},
     {}},
    {"ZeroAndNegativeValuesSkipped",
     false,
     false,
     {phraseStart(), recognition({said("", 0), said("reload", 1), said("odd", -3)})},
     {"reload "},
     kReloadAt0},
    {"NoPropertiesRaisesNothing", false, false, {phraseStart(), recognition({})}, {}, {}},
    {"ACommandWithoutKeystrokesIsShown",
     false,
     false,
     {phraseStart(), recognition({said("wave", 4)})},
     {"wave "},
     {}},
    // A number the list does not have (a grammar committed before the last edit) is skipped
    // whole: neither played nor shown.
    {"NumberBeyondTheListSkipped",
     false,
     false,
     {phraseStart(), recognition({said("gone", 5), said("reload", 1)}), phraseStart(),
      recognition({said("gone", 5)})},
     {"reload "},
     kReloadAt0},
};

class SpeechHandlerTest : public SpeechFixture,
                          public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(SpeechHandlerTest, AcceptsPlaysAndRaises) {
    const HandlerCase& row = GetParam();
    open(kCommands);
    model.vConfidenceThreshold = row.confidenceThreshold;
    speech->vNoActions = row.noActions;

    for (const Step& step : row.steps) {
        switch (step.kind) {
            case Step::Kind::PhraseStart:
                engine.raisePhraseStart();
                break;
            case Step::Kind::Interference:
                engine.raiseInterference(kInterferenceTooLoud);
                break;
            case Step::Kind::Recognition:
                engine.raiseRecognition(step.properties);
                break;
        }
    }

    EXPECT_EQ(recognized, row.texts);
    speech->WaitUntilPlayed();
    EXPECT_EQ(recorder.traceLines(), row.trace);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeechHandlerTest, ::testing::ValuesIn(kHandlerCases),
                         [](const ::testing::TestParamInfo<HandlerCase>& row) {
                             return std::string(row.param.name);
                         });

using SpeechRecognitionTest = SpeechFixture;

// After the first of three commands is deleted and the grammar rebuilt, the engine reports
// the remaining commands by their new numbers, which select their own keystrokes.
TEST_F(SpeechRecognitionTest, DeletingTheFirstCommandRenumbersTheRest) {
    open({{"one", {key("a")}}, {"two", {key("b")}}, {"three", {key("r")}}});

    model.eraseCommand(1);
    rebuild();
    ASSERT_TRUE(engine.say({"three", "two"}));

    EXPECT_EQ(recognized, std::vector<std::string>{"three two "});
    speech->WaitUntilPlayed();
    EXPECT_EQ(recorder.traceLines(),
              (std::vector<std::string>{"0 key 0x52 0x13 down", "30 key 0x52 0x13 up",
                                        "60 key 0x42 0x30 down", "90 key 0x42 0x30 up"}));
}

// The engine may still deliver an utterance it decided on the grammar of before the last
// command was deleted; it names a command the list no longer has.
TEST_F(SpeechRecognitionTest, AStaleNumberAfterTheLastDeletePlaysNothing) {
    open({{"reload", {key("r")}}});

    model.eraseCommand(1);
    rebuild();
    engine.raisePhraseStart();
    engine.raiseRecognition({said("reload", 1)});

    EXPECT_TRUE(recognized.empty());
    speech->WaitUntilPlayed();
    EXPECT_TRUE(recorder.events().empty());
}

TEST_F(SpeechRecognitionTest, OutcomeCarriesTheResultAndTheAcceptedProperties) {
    open(kCommands);
    model.vConfidenceThreshold = true;
    std::vector<int> accepted;
    std::int64_t speechEnd = -1;
    speech->RecognizedOutcome = [&](const RecognitionOutcome& outcome) {
        for (const PhraseProperty& property : outcome.accepted) {
            accepted.push_back(property.Value);
        }
        speechEnd = outcome.result.speechEndMs;
        EXPECT_EQ(outcome.text, "next weapon ");
    };
    RecognitionResult result;
    result.Properties = {said("reload", 1, kConfidenceLow), said("next weapon", 2)};
    result.speechEndMs = 1530;

    engine.raisePhraseStart();
    engine.raiseRecognition(result);

    EXPECT_EQ(accepted, std::vector<int>{2});
    EXPECT_EQ(speechEnd, 1530);
}

// The player reads the activation settings from the recogniser: in push-to-activate mode a
// held activation key is let go around each key played and pressed again afterwards.
TEST_F(SpeechRecognitionTest, PlayerSeesTheRecognisersActivationSettings) {
    open(kCommands);
    speech->vActivationType = kActivationPushToActivate;
    speech->vActivationKey = key("q");
    keyState.setDown(0x51, true);
    EXPECT_TRUE(speech->isPressedActivation());

    engine.raisePhraseStart();
    engine.raiseRecognition({said("reload", 1)});

    speech->WaitUntilPlayed();
    EXPECT_EQ(recorder.traceLines(),
              (std::vector<std::string>{"0 key 0x51 0x10 up", "0 key 0x52 0x13 down",
                                        "30 key 0x52 0x13 up", "30 key 0x51 0x10 down"}));
    recorder.releaseAll();  // the activation key is the user's, put back down by the player
}

TEST_F(SpeechRecognitionTest, AStopDuringPlayingEndsTheUtterance) {
    open(kCommands);
    clock.stopAt(std::chrono::milliseconds(45));

    engine.raisePhraseStart();
    engine.raiseRecognition({said("combo", 3), said("reload", 1)});

    speech->WaitUntilPlayed();
    // Ctrl+A was being played: released at once, nothing after it.
    EXPECT_EQ(recorder.traceLines(),
              (std::vector<std::string>{"0 key 0x11 0x1d down", "30 key 0x41 0x1e down",
                                        "45 key 0x41 0x1e up", "45 key 0x11 0x1d up"}));
    EXPECT_EQ(recognized, std::vector<std::string>{"combo reload "});
}

// The player plays the keystrokes the list had when the utterance was accepted: an edit made
// while it plays (here of the second command said) changes nothing of what is played.
TEST_F(SpeechRecognitionTest, PlaysTheKeystrokesAsTheyWereWhenAccepted) {
    open(kCommands);
    clock.at(std::chrono::milliseconds(10), [this] { model.cKeys[0] = {key("z")}; });

    engine.raisePhraseStart();
    engine.raiseRecognition({said("combo", 3), said("reload", 1)});

    speech->WaitUntilPlayed();
    const std::vector<std::string> trace = recorder.traceLines();
    ASSERT_EQ(trace.size(), 8U);
    EXPECT_EQ(trace[6], "180 key 0x52 0x13 down");
}

// The stop key ends the utterance being played like a quit does, but the recogniser goes on:
// the next utterance plays.
TEST_F(SpeechRecognitionTest, TheStopSwitchEndsTheUtteranceAndTheNextOnePlays) {
    StopSwitch stopSwitch;
    speech.reset();
    create(&stopSwitch);
    open(kCommands);
    clock.at(std::chrono::milliseconds(45), [&stopSwitch] { stopSwitch.press(); });

    engine.raisePhraseStart();
    engine.raiseRecognition({said("combo", 3), said("reload", 1)});
    speech->WaitUntilPlayed();
    engine.raisePhraseStart();
    engine.raiseRecognition({said("reload", 1)});

    speech->WaitUntilPlayed();
    EXPECT_EQ(recorder.traceLines(),
              (std::vector<std::string>{"0 key 0x11 0x1d down", "30 key 0x41 0x1e down",
                                        "45 key 0x41 0x1e up", "45 key 0x11 0x1d up",
                                        "45 key 0x52 0x13 down", "75 key 0x52 0x13 up"}));
    EXPECT_EQ(recognized, (std::vector<std::string>{"combo reload ", "reload "}));
    // A recogniser that is gone is no longer pressed.
    speech.reset();
    stopSwitch.press();
    create();
}

TEST_F(SpeechRecognitionTest, Keycode2VirtualkeyUsesTheKeyNames) {
    bool extended = false;
    EXPECT_EQ(speech->Keycode2Virtualkey("{PGUP}", extended), 0x21);
    EXPECT_TRUE(extended);
    EXPECT_EQ(speech->Keycode2Virtualkey("A", extended), 0x141);
    EXPECT_FALSE(extended);
}

}  // namespace
}  // namespace kelvora
