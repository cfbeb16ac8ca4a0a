#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/EngineDialogs.h"
#include "platform/SpeechEngine.h"

namespace kelvora {

class ScriptedRecoContext;
class ScriptedGrammar;
class ScriptedRule;

/// One transition as the scripted engine keeps it. States are named by their index in the
/// rule (0 is the initial state); kEnd is the end of the rule.
struct ScriptedTransition {
    static constexpr int kEnd = -1;
    enum class Kind { Word, Rule };

    Kind kind = Kind::Word;
    int destination = kEnd;
    std::string words;       ///< Word: the words; empty for the empty transition
    std::string separators;  ///< Word
    std::int32_t type = 0;   ///< Word
    std::string ruleName;    ///< Rule: the rule passed through
    std::string propertyName;
    std::int32_t propertyId = 0;
    std::int32_t propertyValue = 0;
    float weight = 0.0F;

    bool operator==(const ScriptedTransition&) const = default;
};

/// A rule as it stood when it was committed: its states, the initial state first.
struct ScriptedRuleSnapshot {
    std::string name;
    std::int32_t attributes = 0;
    std::int32_t id = 0;
    std::vector<std::vector<ScriptedTransition>> states;
};

/// A speech engine held in memory for tests. It keeps the grammar exactly as the recogniser
/// builds it, snapshots a rule when it is committed (only committed rules are "heard"), and
/// lets the test raise the context's events: phrase start, interference and recognitions with
/// chosen properties and confidences, or an utterance parsed against the committed, active
/// grammar the way a real engine would match it.
///
/// Misuse that a real engine would punish - a call on a state that Clear() removed, a
/// destination state of another rule, a rule state set on a rule that was never added - makes
/// the call fail and is noted in errors(), so a test can assert that there was none.
class ScriptedSpeechEngine : public SpeechEngine {
public:
    ScriptedSpeechEngine();
    ~ScriptedSpeechEngine() override;

    // --- set-up
    /// When false, CreateSharedRecoContext fails as with no engine installed.
    void setAvailable(bool available) { available_ = available; }
    /// When true, the context refuses to create a grammar (an engine that cannot listen).
    void setRefusesGrammar(bool refuses) { refusesGrammar_ = refuses; }
    bool refusesGrammar() const { return refusesGrammar_; }
    /// The user-interface types IsUISupported answers true for.
    void setSupportedUI(std::set<std::string> types) { supportedUI_ = std::move(types); }
    /// Dialogs that DisplayUI shows (after noting the call), with `host` as the engine they
    /// talk to; both borrowed. Without them DisplayUI only notes the call.
    void setDialogs(EngineDialogs* dialogs, EngineDialogHost* host) {
        dialogs_ = dialogs;
        dialogHost_ = host;
    }

    std::unique_ptr<RecoContext> CreateSharedRecoContext(std::string& error) override;

    // --- inspection
    /// The context created last, while it exists.
    ScriptedRecoContext* context() const { return context_; }
    /// The grammar of that context, nullptr before CreateGrammar.
    ScriptedGrammar* grammar() const;
    int contextsCreated() const { return contextsCreated_; }

    struct DisplayUICall {
        std::uintptr_t ownerWindow = 0;
        std::string title;
        std::string typeOfUI;
        bool operator==(const DisplayUICall&) const = default;
    };
    const std::vector<std::string>& uiQueries() const { return uiQueries_; }
    const std::vector<DisplayUICall>& displayedUI() const { return displayedUI_; }
    const std::vector<std::string>& errors() const { return errors_; }

    // --- events, raised on the calling thread as the user-interface thread
    void raisePhraseStart();
    void raiseInterference(int kind = kInterferenceNoise);
    /// A recognition with exactly these properties (no phrase start before it).
    void raiseRecognition(std::vector<PhraseProperty> properties);
    void raiseRecognition(const RecognitionResult& result);

    /// What the engine would report for an utterance of these phrases, one per command said,
    /// matched against the committed rules that are active: one property per word transition
    /// taken, in spoken order, each with `confidence`. Nothing when the recogniser is inactive,
    /// no rule is active, or the utterance does not fit the grammar.
    std::optional<RecognitionResult> match(const std::vector<std::string>& phrases,
                                           int confidence = kConfidenceNormal) const;
    /// Phrase start, then the recognition match() gives. Returns false (and raises only the
    /// phrase start) when the utterance is not recognised.
    bool say(const std::vector<std::string>& phrases, int confidence = kConfidenceNormal);

    // Called by the context and grammar objects.
    void noteError(std::string error) { errors_.push_back(std::move(error)); }
    bool supportsUI(const std::string& type);  ///< an IsUISupported query, logged
    bool offersUI(const std::string& type) const { return supportedUI_.count(type) != 0; }
    void noteDisplayUI(DisplayUICall call);
    void forgetContext(ScriptedRecoContext* context);

private:
    RecoContextEvents* sink() const;

    bool available_ = true;
    bool refusesGrammar_ = false;
    std::set<std::string> supportedUI_;
    EngineDialogs* dialogs_ = nullptr;
    EngineDialogHost* dialogHost_ = nullptr;
    ScriptedRecoContext* context_ = nullptr;
    int contextsCreated_ = 0;
    std::vector<std::string> uiQueries_;
    std::vector<DisplayUICall> displayedUI_;
    std::vector<std::string> errors_;
    std::int64_t streamPosition_ = 0;
};

class ScriptedRuleState : public SpeechRuleState {
public:
    ScriptedRuleState(ScriptedRule& rule, int index) : rule_(rule), index_(index) {}

    bool AddWordTransition(SpeechRuleState* destination, const std::string& words,
                           const std::string& separators, std::int32_t type,
                           const std::string& propertyName, std::int32_t propertyId,
                           std::int32_t propertyValue, float weight) override;
    bool AddRuleTransition(SpeechRuleState* destination, SpeechRule& rule,
                           const std::string& propertyName, std::int32_t propertyId,
                           std::int32_t propertyValue, float weight) override;
    std::int32_t TransitionCount() const override;

    int index() const { return index_; }
    bool removed() const { return removed_; }
    void markRemoved() { removed_ = true; }
    const std::vector<ScriptedTransition>& transitions() const { return transitions_; }

private:
    bool usable(const char* call);
    /// Index of `destination` in this state's rule; nullopt when it is not one of its states.
    std::optional<int> destinationIndex(SpeechRuleState* destination, const char* call);

    ScriptedRule& rule_;
    int index_;
    bool removed_ = false;
    std::vector<ScriptedTransition> transitions_;
};

class ScriptedRule : public SpeechRule {
public:
    ScriptedRule(ScriptedSpeechEngine& engine, std::string name, std::int32_t attributes,
                 std::int32_t id);

    const std::string& Name() const override { return name_; }
    SpeechRuleState& InitialState() override { return *states_.front(); }
    SpeechRuleState& AddState() override;
    void Clear() override;

    std::int32_t attributes() const { return attributes_; }
    std::int32_t id() const { return id_; }
    /// The live states, initial first.
    const std::vector<std::unique_ptr<ScriptedRuleState>>& states() const { return states_; }
    ScriptedRuleSnapshot snapshot() const;
    int clearCount() const { return clearCount_; }
    ScriptedSpeechEngine& engine() { return engine_; }

private:
    ScriptedSpeechEngine& engine_;
    std::string name_;
    std::int32_t attributes_;
    std::int32_t id_;
    std::vector<std::unique_ptr<ScriptedRuleState>> states_;
    // States removed by Clear() stay allocated so that a call through a stale reference fails
    // visibly instead of touching freed memory.
    std::vector<std::unique_ptr<ScriptedRuleState>> removedStates_;
    int clearCount_ = 0;
};

class ScriptedGrammar : public SpeechGrammar {
public:
    ScriptedGrammar(ScriptedSpeechEngine& engine, std::int32_t id) : engine_(engine), id_(id) {}

    SpeechRule* AddRule(const std::string& name, std::int32_t attributes,
                        std::int32_t ruleId) override;
    bool CommitRules() override;
    bool CmdSetRuleState(const std::string& ruleName, SpeechRuleStateValue state) override;

    std::int32_t id() const { return id_; }
    ScriptedRule* rule(const std::string& name) const;
    /// The rule as last committed; nullptr when it never was.
    const ScriptedRuleSnapshot* committed(const std::string& name) const;
    const std::map<std::string, ScriptedRuleSnapshot>& committedRules() const { return committed_; }
    /// The rule's state; nullopt while it was never set.
    std::optional<SpeechRuleStateValue> ruleState(const std::string& name) const;
    int commitCount() const { return commitCount_; }
    /// Every CmdSetRuleState call in order.
    const std::vector<std::pair<std::string, SpeechRuleStateValue>>& ruleStateCalls() const {
        return ruleStateCalls_;
    }

private:
    ScriptedSpeechEngine& engine_;
    std::int32_t id_;
    std::vector<std::unique_ptr<ScriptedRule>> rules_;
    std::map<std::string, ScriptedRuleSnapshot> committed_;
    std::map<std::string, SpeechRuleStateValue> ruleStates_;
    std::vector<std::pair<std::string, SpeechRuleStateValue>> ruleStateCalls_;
    int commitCount_ = 0;
};

class ScriptedRecoContext : public RecoContext {
public:
    explicit ScriptedRecoContext(ScriptedSpeechEngine& engine) : engine_(engine) {}
    ~ScriptedRecoContext() override;

    void SetEventSink(RecoContextEvents* sink) override { sink_ = sink; }
    SpeechGrammar* CreateGrammar(std::int32_t grammarId) override;
    void SetRecognizerState(RecognizerStateValue state) override;
    bool IsUISupported(const std::string& typeOfUI) override;
    void DisplayUI(std::uintptr_t ownerWindow, const std::string& title,
                   const std::string& typeOfUI) override;

    RecoContextEvents* sink() const { return sink_; }
    ScriptedGrammar* grammar() const { return grammar_.get(); }
    /// Nothing until the recogniser state was first set (a shared recogniser listens then).
    std::optional<RecognizerStateValue> recognizerState() const { return recognizerState_; }
    const std::vector<RecognizerStateValue>& recognizerStateCalls() const {
        return recognizerStateCalls_;
    }

private:
    ScriptedSpeechEngine& engine_;
    RecoContextEvents* sink_ = nullptr;
    std::unique_ptr<ScriptedGrammar> grammar_;
    std::optional<RecognizerStateValue> recognizerState_;
    std::vector<RecognizerStateValue> recognizerStateCalls_;
};

}  // namespace kelvora
