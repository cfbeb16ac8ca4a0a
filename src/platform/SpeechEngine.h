#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvora {

// The speech engine as the recogniser sees it: a shared recognition context with one grammar of
// rules, states and transitions, a recogniser that is switched active or inactive, and three
// events. The shape follows the speech automation calls the recogniser was designed on, so the
// recogniser's logic reads the same on every engine.
//
// Threading: every method is called on the user-interface thread. A backend that decodes on a
// worker thread delivers its events through the Dispatcher it was given, so the event handlers
// also run on the user-interface thread.

/// Rule attributes (Rules.Add).
inline constexpr std::int32_t SRATopLevel = 1;
inline constexpr std::int32_t SRADynamic = 32;
/// Word type of a word transition: lexical.
inline constexpr std::int32_t SPWT_LEXICAL = 1;

enum class SpeechRuleStateValue { Inactive = 0, Active = 1 };
enum class RecognizerStateValue { Inactive = 0, Active = 1 };

/// Confidence of a phrase property.
inline constexpr int kConfidenceLow = -1;
inline constexpr int kConfidenceNormal = 0;
inline constexpr int kConfidenceHigh = 1;

/// One property of a recognised phrase (PhraseInfo.Properties item).
struct PhraseProperty {
    std::string Name;
    std::int32_t Id = 0;
    std::int32_t Value = 0;
    int Confidence = kConfidenceNormal;
};

/// A recognition result: the properties of the words said, in spoken order, plus what the
/// engine can tell about the utterance (for the command-line tool and benchmarks).
struct RecognitionResult {
    std::vector<PhraseProperty> Properties;
    std::string text;                 ///< the words recognised, blank-separated
    std::int64_t speechStartMs = -1;  ///< audio time where the voice detector saw speech start
    std::int64_t speechEndMs = -1;    ///< audio time where it saw speech end
    std::int64_t decidedMs = -1;      ///< audio time at which the result was decided
};

class SpeechRule;

/// A state of a rule. Transitions whose destination is nullptr end the rule.
class SpeechRuleState {
public:
    virtual ~SpeechRuleState() = default;
    /// A transition on the words of `words` (split at `separators`), carrying one property.
    virtual bool AddWordTransition(SpeechRuleState* destination, const std::string& words,
                                   const std::string& separators, std::int32_t type,
                                   const std::string& propertyName, std::int32_t propertyId,
                                   std::int32_t propertyValue, float weight) = 0;
    /// A transition through another rule (or the rule itself), carrying one property.
    virtual bool AddRuleTransition(SpeechRuleState* destination, SpeechRule& rule,
                                   const std::string& propertyName, std::int32_t propertyId,
                                   std::int32_t propertyValue, float weight) = 0;
    /// Transitions.Count
    virtual std::int32_t TransitionCount() const = 0;
};

/// A rule of a grammar. States belong to the rule; Clear() removes all of them (references to
/// states obtained before are invalid afterwards) and leaves a fresh initial state.
class SpeechRule {
public:
    virtual ~SpeechRule() = default;
    virtual const std::string& Name() const = 0;
    virtual SpeechRuleState& InitialState() = 0;
    virtual SpeechRuleState& AddState() = 0;
    virtual void Clear() = 0;
};

/// A grammar of the recognition context. Changes to its rules take effect at CommitRules().
class SpeechGrammar {
public:
    virtual ~SpeechGrammar() = default;
    /// Rules.Add; the grammar owns the rule. nullptr when it cannot be added.
    virtual SpeechRule* AddRule(const std::string& name, std::int32_t attributes,
                                std::int32_t ruleId) = 0;
    /// Rules.Commit
    virtual bool CommitRules() = 0;
    /// CmdSetRuleState
    virtual bool CmdSetRuleState(const std::string& ruleName, SpeechRuleStateValue state) = 0;
};

/// Receives the events of a recognition context, on the user-interface thread.
class RecoContextEvents {
public:
    virtual ~RecoContextEvents() = default;
    virtual void PhraseStart(std::int32_t streamNumber, std::int64_t streamPosition) = 0;
    /// `interference` tells what was wrong (kInterference* below); any kind counts.
    virtual void Interference(std::int32_t streamNumber, std::int64_t streamPosition,
                              int interference) = 0;
    virtual void Recognition(std::int32_t streamNumber, std::int64_t streamPosition,
                             int recognitionType, const RecognitionResult& result) = 0;
};

inline constexpr int kInterferenceNoise = 1;
inline constexpr int kInterferenceNoSignal = 2;
inline constexpr int kInterferenceTooLoud = 3;
inline constexpr int kInterferenceTooQuiet = 4;

/// The shared recognition context.
class RecoContext {
public:
    virtual ~RecoContext() = default;
    /// Sets (or clears, with nullptr) the receiver of this context's events.
    virtual void SetEventSink(RecoContextEvents* sink) = 0;
    /// CreateGrammar; the context owns the grammar. nullptr when it cannot be created.
    virtual SpeechGrammar* CreateGrammar(std::int32_t grammarId) = 0;
    /// Recognizer.State: inactive ends the current utterance and delivers its result at once.
    virtual void SetRecognizerState(RecognizerStateValue state) = 0;
    /// Whether the engine offers the user-interface dialog of this type ("MicTraining",
    /// "UserTraining", "RecoProfileProperties").
    virtual bool IsUISupported(const std::string& typeOfUI) = 0;
    /// Shows that dialog, owned by `ownerWindow`, and returns when it is closed.
    virtual void DisplayUI(std::uintptr_t ownerWindow, const std::string& title,
                           const std::string& typeOfUI) = 0;
};

/// Creates shared recognition contexts. Failing to create one means there is no usable engine
/// (its model or dictionary cannot be loaded) - not a missing microphone, which the engine
/// reports separately and recovers from.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    /// nullptr when no engine is available; `error` then says why.
    virtual std::unique_ptr<RecoContext> CreateSharedRecoContext(std::string& error) = 0;
};

}  // namespace kelvora
