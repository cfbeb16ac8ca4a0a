// The command grammar, the engine's own dialogs and the no-engine path of the recogniser.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_speech_fixture.h"

namespace kelvora {
namespace {

using testing_speech::key;
using testing_speech::kNoEngineTitle;
using testing_speech::SpeechFixture;
using Kind = ScriptedTransition::Kind;

constexpr int kEnd = ScriptedTransition::kEnd;
constexpr int kChain = 1;  // the chain state is the first state added after the initial one

// Only a Word gets words, separators and a type; a Rule keeps the defaults of those fields and
// names its target in ruleName. The property name is the words passed in, so it is empty for the
// two fixed transitions below.
ScriptedTransition transition(Kind kind, int destination, const std::string& words,
                              const std::string& ruleName, int value) {
    ScriptedTransition made;
    made.kind = kind;
    made.destination = destination;
    if (kind == Kind::Word) {
        made.words = words;
        made.separators = " ";
        made.type = SPWT_LEXICAL;
    }
    made.ruleName = ruleName;
    made.propertyName = words;
    made.propertyId = 0;
    made.propertyValue = value;
    made.weight = 1.0F;
    return made;
}

/// Command `value` said: its text is the words and the property name.
ScriptedTransition word(const std::string& text, int value) {
    return transition(Kind::Word, kChain, text, "", value);
}

// Together these let the chain state repeat or finish: the rule refers to itself for a further
// command, or ends on an empty word that needs nothing said.
const ScriptedTransition kSelfReference = transition(Kind::Rule, kEnd, "", "CommandRule", 0);
const ScriptedTransition kEmptyEnd = transition(Kind::Word, kEnd, "", "", 0);

/// The states of CommandRule for these commands, numbered from 1 in order.
std::vector<std::vector<ScriptedTransition>> commandRuleStates(
    const std::vector<std::string>& commands) {
    // For "reload" and "next weapon" the initial state gets the two words with values 1 and 2, and
    // the chain state gets the self reference, the empty end and then the same two words. The
    // order matters, since vectors compare element by element. With no commands the initial state
    // is empty and the chain keeps just the fixed pair.
    std::vector<ScriptedTransition> initial;
    std::vector<ScriptedTransition> chain{kSelfReference, kEmptyEnd};
    for (std::size_t k = 0; k < commands.size(); ++k) {
        initial.push_back(word(commands[k], static_cast<int>(k + 1)));
        chain.push_back(word(commands[k], static_cast<int>(k + 1)));
    }
    return {initial, chain};
}

using SpeechGrammarTest = SpeechFixture;

TEST_F(SpeechGrammarTest, InitRecognitionBuildsTheRuleSkeleton) {
    ASSERT_TRUE(speech->InitRecognition());

    ScriptedGrammar* grammar = engine.grammar();
    ASSERT_NE(grammar, nullptr);
    EXPECT_EQ(grammar->id(), 10);
    ScriptedRule* rule = grammar->rule("CommandRule");
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->attributes(), 33);
    EXPECT_EQ(rule->id(), 2);
    EXPECT_EQ(rule->snapshot().states, commandRuleStates({}));
    // Nothing is committed or switched on until there are commands.
    EXPECT_EQ(grammar->committed("CommandRule"), nullptr);
    // No state has been set at all, which is distinct from Inactive, the state expected after the
    // last command is deleted.
    EXPECT_EQ(grammar->ruleState("CommandRule"), std::nullopt);
}

TEST_F(SpeechGrammarTest, CommandsTakeEffectAtCommit) {
    ASSERT_TRUE(speech->InitRecognition());
    speech->LoadGrammarItem("reload", 1);
    speech->LoadGrammarItem("next weapon", 2);
    ScriptedGrammar& grammar = *engine.grammar();
    // Loading alone changes the rule being built, not the one the engine matches against, so the
    // phrase is still unknown here.
    EXPECT_EQ(grammar.committed("CommandRule"), nullptr);
    EXPECT_FALSE(engine.match({"reload"}));

    speech->CommitGrammar();

    ASSERT_NE(grammar.committed("CommandRule"), nullptr);
    EXPECT_EQ(grammar.committed("CommandRule")->states,
              commandRuleStates({"reload", "next weapon"}));
    EXPECT_EQ(grammar.ruleState("CommandRule"), SpeechRuleStateValue::Active);
    EXPECT_EQ(grammar.commitCount(), 1);
}

TEST_F(SpeechGrammarTest, AnUtteranceIsOneOrMoreCommandsInARow) {
    open({{"reload", {}}, {"next weapon", {}}, {"next", {}}});

    struct Case {
        std::vector<std::string> said;
        std::vector<int> values;  // empty: not recognised
    };
    // The third command is also the first word of the second, so the rows check that "next" gives
    // 3 on its own and "weapon" gives nothing. One unknown phrase spoils the whole utterance:
    // "reload" then "weapon" yields no values, not {1}.
    const Case cases[] = {
        {{"reload"}, {1}},
        {{"next weapon", "reload"}, {2, 1}},
        {{"reload", "reload", "next"}, {1, 1, 3}},
        {{"weapon"}, {}},
        {{"reload", "weapon"}, {}},
    };
    for (const Case& row : cases) {
        std::optional<RecognitionResult> result = engine.match(row.said);
        std::vector<int> values;
        if (result) {
            for (const PhraseProperty& property : result->Properties) {
                values.push_back(property.Value);
            }
        }
        EXPECT_EQ(values, row.values) << ::testing::PrintToString(row.said);
    }
}

TEST_F(SpeechGrammarTest, RebuildingRenumbersTheCommands) {
    open({{"one", {}}, {"two", {}}, {"three", {}}});

    // eraseCommand counts from 1, so this removes "one"; reloading then gives "two" number 1 and
    // "three" number 2.
    model.eraseCommand(1);
    rebuild();

    ScriptedGrammar& grammar = *engine.grammar();
    EXPECT_EQ(grammar.committed("CommandRule")->states, commandRuleStates({"two", "three"}));
    EXPECT_EQ(grammar.rule("CommandRule")->clearCount(), 1);
    EXPECT_FALSE(engine.match({"one"}));
}

TEST_F(SpeechGrammarTest, AnEmptyListCommitsNothing) {
    open({});

    ScriptedGrammar& grammar = *engine.grammar();
    // loadGrammar() has called CommitGrammar with nothing loaded, yet neither a commit nor a rule
    // state change may reach the engine.
    EXPECT_EQ(grammar.commitCount(), 0);
    EXPECT_TRUE(grammar.ruleStateCalls().empty());
    EXPECT_FALSE(engine.say({""}));
    EXPECT_TRUE(recognized.empty());
}

// The rule as last committed stays with the engine; once the last command is gone it must be
// switched off, or the engine would go on recognising a command the list no longer has.
TEST_F(SpeechGrammarTest, DeletingTheLastCommandSwitchesTheRuleOff) {
    open({{"reload", {key("r")}}});

    model.eraseCommand(1);
    rebuild();

    ScriptedGrammar& grammar = *engine.grammar();
    EXPECT_EQ(grammar.ruleState("CommandRule"), SpeechRuleStateValue::Inactive);
    EXPECT_FALSE(engine.say({"reload"}));
    EXPECT_TRUE(recognized.empty());

    // A command added afterwards is heard again.
    model.addCommand("jump", 0);
    // The rebuild has already emptied the rule, so the new command goes straight in as number 1.
    // The recogniser still points to the same model, so the list need not be opened again.
    speech->LoadGrammarItem("jump", 1);
    speech->CommitGrammar();
    EXPECT_EQ(grammar.ruleState("CommandRule"), SpeechRuleStateValue::Active);
    EXPECT_TRUE(engine.say({"jump"}));
    EXPECT_EQ(recognized, std::vector<std::string>{"jump "});
}

TEST_F(SpeechGrammarTest, PauseAndResumeSetTheRecognizerState) {
    open({{"reload", {}}});

    speech->PauseRecognition();
    EXPECT_FALSE(engine.say({"reload"}));
    speech->ResumeRecognition();
    EXPECT_TRUE(engine.say({"reload"}));

    // The exact list also shows that opening made no recogniser state call of its own.
    EXPECT_EQ(engine.context()->recognizerStateCalls(),
              (std::vector{RecognizerStateValue::Inactive, RecognizerStateValue::Active}));
}

TEST_F(SpeechGrammarTest, AnEngineThatCannotListenSaysSoAndTheProgramGoesOn) {
    engine.setRefusesGrammar(true);
    // The answer is prepared beforehand because the fixture fails a test on an unexpected dialog.
    dialogs.answerMessage("CANNOT LISTEN", MessageAnswer::Ok);
    EXPECT_FALSE(speech->InitRecognition());
    // A refused grammar is kept apart from a missing engine: only the latter asks the program to
    // terminate.
    EXPECT_FALSE(speech->engineMissing());
    EXPECT_EQ(terminateRequests, 0);
    ASSERT_EQ(dialogs.messages().size(), 1U);
    EXPECT_EQ(dialogs.messages()[0].text,
              "The speech engine cannot listen to this command list: it could not make a grammar "
              "for the commands.\r\n\r\nThe list can still be edited and saved. Close it and "
              "open it again to try once more.");
    EXPECT_EQ(dialogs.messages()[0].icon, MessageIcon::Error);
    // Loading and committing may still follow a failed start, so these calls must do no harm;
    // TearDown checks that the engine recorded no errors.
    speech->LoadGrammarItem("reload", 1);
    speech->CommitGrammar();
}

TEST_F(SpeechGrammarTest, NoEngineTellsTheUserAndAsksToTerminate) {
    engine.setAvailable(false);
    dialogs.answerMessage(kNoEngineTitle, MessageAnswer::Ok);

    EXPECT_FALSE(speech->InitRecognition());

    ASSERT_EQ(dialogs.messages().size(), 1U);
    const FakeDialogs::Message& message = dialogs.messages()[0];
    EXPECT_EQ(message.title, "NO SPEECH ENGINE INSTALLED");
    EXPECT_EQ(message.text,
              "There is no Speech Recognition Engine installed on your machine. Please, visit "
              "the DOWNLOAD section at https://kelvora.example to download one.\r\n\r\nSee "
              "Kelvora! documentation for further details. The application will now exit.");
    EXPECT_EQ(message.icon, MessageIcon::Error);
    EXPECT_EQ(message.buttons, MessageButtons::Ok);
    // The fixture's terminate callback only counts, so the test can carry on after the request.
    EXPECT_EQ(terminateRequests, 1);

    // Until the program has ended, the rest of the recogniser is harmless.
    speech->LoadGrammarItem("reload", 1);
    speech->RemoveAllGrammar();
    speech->CommitGrammar();
    speech->ResumeRecognition();
    speech->runMicTrainer(1);
    // Without an engine, the trainer call must not even ask whether the dialog is offered.
    EXPECT_TRUE(engine.uiQueries().empty());
}

TEST_F(SpeechGrammarTest, EngineDialogsOpenOnlyWhereTheEngineOffersThem) {
    engine.setSupportedUI({"RecoProfileProperties"});
    ASSERT_TRUE(speech->InitRecognition());

    speech->runMicTrainer(0x1234);
    speech->runUserTrainer(0x1234);
    speech->runProfileProperties(0x1234);

    // Support is asked for once per dialog, in call order, and only the offered one is shown, with
    // the number passed in arriving unchanged.
    EXPECT_EQ(engine.uiQueries(),
              (std::vector<std::string>{"MicTraining", "UserTraining", "RecoProfileProperties"}));
    EXPECT_EQ(engine.displayedUI(), (std::vector<ScriptedSpeechEngine::DisplayUICall>{
                                        {0x1234, "Kelvora!", "RecoProfileProperties"}}));
    // The set-up recogniser holds an empty rule that is never committed.
    EXPECT_EQ(engine.grammar()->commitCount(), 0);
}

TEST_F(SpeechGrammarTest, ReleasingTheRecogniserReleasesTheContext) {
    open({{"reload", {key("r")}}});
    ASSERT_NE(engine.context(), nullptr);

    speech.reset();

    EXPECT_EQ(engine.context(), nullptr);
    engine.raiseRecognition({{"reload", 0, 1, kConfidenceNormal}});  // nobody listens any more
    // The command has a keystroke, so a recognition that was still handled would show up in the
    // recorder.
    EXPECT_TRUE(recorder.events().empty());
}

}  // namespace
}  // namespace kelvora
