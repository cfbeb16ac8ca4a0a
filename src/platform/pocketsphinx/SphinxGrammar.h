#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/SpeechEngine.h"
#include "platform/pocketsphinx/GrammarGraph.h"

namespace kelvora {

class SphinxRule;

/// A rule state as the recogniser builds it. Words are kept as typed (lower-cased); the engine
/// finds pronunciations when a committed rule is compiled.
class SphinxRuleState : public SpeechRuleState {
public:
    struct Transition {
        SphinxRuleState* destination = nullptr;  ///< nullptr: the end of the rule
        std::vector<std::string> words;          ///< empty: an empty word transition
        SphinxRule* rule = nullptr;              ///< set for a rule transition
        PhraseProperty property;
        bool hasProperty = false;
        float weight = 1.0f;
    };

    explicit SphinxRuleState(SphinxRule& owner) : owner_(owner) {}

    bool AddWordTransition(SpeechRuleState* destination, const std::string& words,
                           const std::string& separators, std::int32_t type,
                           const std::string& propertyName, std::int32_t propertyId,
                           std::int32_t propertyValue, float weight) override;
    bool AddRuleTransition(SpeechRuleState* destination, SpeechRule& rule,
                           const std::string& propertyName, std::int32_t propertyId,
                           std::int32_t propertyValue, float weight) override;
    std::int32_t TransitionCount() const override {
        return static_cast<std::int32_t>(transitions_.size());
    }

    const std::vector<Transition>& transitions() const { return transitions_; }
    SphinxRule& owner() const { return owner_; }

private:
    SphinxRule& owner_;
    std::vector<Transition> transitions_;
};

class SphinxGrammar;

class SphinxRule : public SpeechRule {
public:
    SphinxRule(SphinxGrammar& grammar, std::string name, std::int32_t attributes,
               std::int32_t ruleId);

    const std::string& Name() const override { return name_; }
    SpeechRuleState& InitialState() override { return *states_.front(); }
    SpeechRuleState& AddState() override;
    void Clear() override;

    std::int32_t attributes() const { return attributes_; }
    std::int32_t ruleId() const { return ruleId_; }
    SphinxGrammar& grammar() const { return grammar_; }
    const std::deque<std::unique_ptr<SphinxRuleState>>& states() const { return states_; }
    bool owns(const SpeechRuleState* state) const;

private:
    SphinxGrammar& grammar_;
    std::string name_;
    std::int32_t attributes_;
    std::int32_t ruleId_;
    std::deque<std::unique_ptr<SphinxRuleState>> states_;
};

/// The grammar object of a PocketSphinx recognition context. CommitRules() compiles every rule
/// into a word graph; the active top-level rules' graphs, joined, are what the decoder listens
/// for. `onChange` hands that joined graph to the engine whenever it changes.
class SphinxGrammar : public SpeechGrammar {
public:
    using ChangeHandler = std::function<void(std::shared_ptr<const GrammarGraph>)>;

    SphinxGrammar(std::int32_t grammarId, ChangeHandler onChange);

    SpeechRule* AddRule(const std::string& name, std::int32_t attributes,
                        std::int32_t ruleId) override;
    bool CommitRules() override;
    bool CmdSetRuleState(const std::string& ruleName, SpeechRuleStateValue state) override;

    std::int32_t grammarId() const { return grammarId_; }
    SphinxRule* findRule(const std::string& name) const;

    /// Compiles one rule into a word graph (its own start and final states). False when the rule
    /// cannot be expressed as a finite-state grammar (a rule that refers to itself other than as
    /// its last step).
    static bool compile(const SphinxRule& rule, GrammarGraph& graph);

private:
    void publish();

    std::int32_t grammarId_;
    ChangeHandler onChange_;
    std::vector<std::unique_ptr<SphinxRule>> rules_;
    std::map<std::string, GrammarGraph> committed_;
    std::map<std::string, bool> active_;
};

}  // namespace kelvora
