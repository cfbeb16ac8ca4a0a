/*
 * Plays a speech engine in memory: a client builds rules from states and transitions, commits
 * them, and a test then speaks against the committed copies. CommitRules copies the live rules
 * into snapshots and match searches only those, so later edits go unheard until the next commit.
 * Events go to the sink of the context created last, held by a borrowed pointer that the context's
 * destructor clears, so the engine has to outlive its contexts.
 */
#include "platform/fake/ScriptedSpeechEngine.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace kelvora {

namespace {

// Runs of separators yield no empty words: ", new,line" split on ", " gives "new" and "line".
std::vector<std::string> splitWords(const std::string& text, const std::string& separators) {
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        if (separators.find(c) != std::string::npos) {
            if (!current.empty()) {
                words.push_back(current);
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        words.push_back(current);
    }
    return words;
}

bool sameWord(const std::string& a, const std::string& b) {
    // The four-iterator form also compares lengths, so "new" does not equal "news". The casts are
    // needed because tolower is undefined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

const char* stateName(SpeechRuleStateValue state) {
    return state == SpeechRuleStateValue::Active ? "active" : "inactive";
}

}  // namespace

// --- engine

ScriptedSpeechEngine::ScriptedSpeechEngine() = default;

ScriptedSpeechEngine::~ScriptedSpeechEngine() = default;

std::unique_ptr<RecoContext> ScriptedSpeechEngine::CreateSharedRecoContext(std::string& error) {
    if (!available_) {
        error = "no speech engine (scripted)";
        return nullptr;
    }
    auto context = std::make_unique<ScriptedRecoContext>(*this);
    // Only borrowed, as the caller owns the context. A second call redirects events and grammar
    // lookups to the newer context, even while the older one still exists.
    context_ = context.get();
    ++contextsCreated_;
    return context;
}

ScriptedGrammar* ScriptedSpeechEngine::grammar() const {
    return context_ != nullptr ? context_->grammar() : nullptr;
}

bool ScriptedSpeechEngine::supportsUI(const std::string& type) {
    uiQueries_.push_back(type);
    return offersUI(type);
}

// The call is stored before the dialog opens. The dialog reads the by-value parameter, because a
// nested DisplayUI could reallocate the stored list.
void ScriptedSpeechEngine::noteDisplayUI(DisplayUICall call) {
    displayedUI_.push_back(call);
    if (dialogs_ != nullptr && dialogHost_ != nullptr) {
        dialogs_->show(call.ownerWindow, call.title, call.typeOfUI, *dialogHost_);
    }
}

void ScriptedSpeechEngine::forgetContext(ScriptedRecoContext* context) {
    // An older context may be destroyed after a newer one has taken its place; the comparison
    // keeps the newer one registered.
    if (context_ == context) {
        context_ = nullptr;
    }
}

RecoContextEvents* ScriptedSpeechEngine::sink() const {
    return context_ != nullptr ? context_->sink() : nullptr;
}

void ScriptedSpeechEngine::raisePhraseStart() {
    if (RecoContextEvents* events = sink()) {
        events->PhraseStart(1, streamPosition_);
    }
}

void ScriptedSpeechEngine::raiseInterference(int kind) {
    if (RecoContextEvents* events = sink()) {
        events->Interference(1, streamPosition_, kind);
    }
}

// The text is built from the property names before they are moved away: "Bold" and "On" give "Bold
// On".
void ScriptedSpeechEngine::raiseRecognition(std::vector<PhraseProperty> properties) {
    RecognitionResult result;
    for (const PhraseProperty& property : properties) {
        result.text += result.text.empty() ? property.Name : " " + property.Name;
    }
    result.Properties = std::move(properties);
    raiseRecognition(result);
}

void ScriptedSpeechEngine::raiseRecognition(const RecognitionResult& result) {
    // Advances even without a sink. The first utterance starts at 0 and is recognised at 16000,
    // where the next phrase start is then reported.
    streamPosition_ += 16000;  // one second of 16 kHz audio per utterance
    if (RecoContextEvents* events = sink()) {
        events->Recognition(1, streamPosition_, 0, result);
    }
}

std::optional<RecognitionResult> ScriptedSpeechEngine::match(
    const std::vector<std::string>& phrases, int confidence) const {
    const ScriptedGrammar* grammar = this->grammar();
    if (grammar == nullptr || context_->recognizerState().value_or(RecognizerStateValue::Active) ==
                                  RecognizerStateValue::Inactive) {
        return std::nullopt;
    }
    // Phrase boundaries vanish here: "new line" and "bold" become three words, and one top-level
    // rule has to account for all of them.
    std::vector<std::string> words;
    for (const std::string& phrase : phrases) {
        for (std::string& word : splitWords(phrase, " ")) {
            words.push_back(std::move(word));
        }
    }

    // Depth-first search over (rule, state, word position) with a stack of the places to go
    // back to when a rule reached through a rule transition ends. The path found first, in the
    // order the transitions were added, is the one reported.
    struct Return {
        const ScriptedRuleSnapshot* rule;
        int state;
    };
    std::vector<PhraseProperty> taken;
    // Each transition taken and each return from an inner rule adds one to the depth. Three words
    // allow 28; a deeper path counts as not matching.
    const std::size_t depthLimit = 4 * words.size() + 16;  // stops empty-transition cycles
    // A walk that fails leaves returns and taken as it found them, so the next alternative starts
    // from the same place. For "go left", entering an inner rule with destination 1 pushes the
    // outer rule and state 1; when the inner rule ends after "go", the search resumes there at
    // position 1.
    std::function<bool(const ScriptedRuleSnapshot*, int, std::size_t, std::vector<Return>&,
                       std::size_t)>
        walk = [&](const ScriptedRuleSnapshot* rule, int state, std::size_t position,
                   std::vector<Return>& returns, std::size_t depth) -> bool {
        if (depth > depthLimit) {
            return false;
        }
        if (state == ScriptedTransition::kEnd) {
            if (returns.empty()) {
                return position == words.size();
            }
            Return back = returns.back();
            returns.pop_back();
            bool found = walk(back.rule, back.state, position, returns, depth + 1);
            if (!found) {
                returns.push_back(back);
            }
            return found;
        }
        // Destinations were checked against the rule's live states when added, and states leave a
        // rule only all together, so each index fits the snapshot.
        for (const ScriptedTransition& transition : rule->states[state]) {
            if (transition.kind == ScriptedTransition::Kind::Rule) {
                // The inner rule is looked up as committed and needs neither the top-level
                // attribute nor an active state of its own.
                const ScriptedRuleSnapshot* inner = grammar->committed(transition.ruleName);
                if (inner == nullptr || inner->states.empty()) {
                    continue;
                }
                returns.push_back({rule, transition.destination});
                if (walk(inner, 0, position, returns, depth + 1)) {
                    return true;
                }
                returns.pop_back();
                continue;
            }
            std::vector<std::string> needed = splitWords(transition.words, transition.separators);
            // The length test has to come first, because std::equal reads as many spoken words as
            // there are needed ones.
            if (position + needed.size() > words.size() ||
                !std::equal(needed.begin(), needed.end(), words.begin() + position, sameWord)) {
                continue;
            }
            bool carries = !needed.empty();
            if (carries) {
                taken.push_back({transition.propertyName, transition.propertyId,
                                 transition.propertyValue, confidence});
            }
            if (walk(rule, transition.destination, position + needed.size(), returns, depth + 1)) {
                return true;
            }
            if (carries) {
                taken.pop_back();
            }
        }
        return false;
    };

    // Rules are tried in name order, since the map is sorted, and the first that fits wins. A rule
    // whose state was never set compares unequal to Active and is skipped.
    for (const auto& [name, rule] : grammar->committedRules()) {
        if ((rule.attributes & SRATopLevel) == 0 || rule.states.empty() ||
            grammar->ruleState(name) != SpeechRuleStateValue::Active) {
            continue;
        }
        std::vector<Return> returns;
        taken.clear();
        if (walk(&rule, 0, 0, returns, 0)) {
            RecognitionResult result;
            result.Properties = taken;
            for (const std::string& word : words) {
                result.text += result.text.empty() ? word : " " + word;
            }
            return result;
        }
    }
    return std::nullopt;
}

// Matching happens after the PhraseStart handler has run, so rules it commits or activates already
// count for this utterance.
bool ScriptedSpeechEngine::say(const std::vector<std::string>& phrases, int confidence) {
    raisePhraseStart();
    std::optional<RecognitionResult> result = match(phrases, confidence);
    if (!result) {
        return false;
    }
    raiseRecognition(*result);
    return true;
}

// --- rule states

bool ScriptedRuleState::usable(const char* call) {
    if (removed_) {
        rule_.engine().noteError(std::string(call) + " on a state removed by Clear of rule " +
                                 rule_.Name());
        return false;
    }
    return true;
}

// A null destination means the end of the rule. Others are compared by address with the live
// states, so one from before a Clear is refused.
std::optional<int> ScriptedRuleState::destinationIndex(SpeechRuleState* destination,
                                                       const char* call) {
    if (destination == nullptr) {
        return ScriptedTransition::kEnd;
    }
    for (const auto& state : rule_.states()) {
        if (state.get() == destination) {
            return state->index();
        }
    }
    rule_.engine().noteError(std::string(call) + " to a state that is not a live state of rule " +
                             rule_.Name());
    return std::nullopt;
}

// Both checks run before anything is stored, so a refused call changes no transitions. The words
// stay unsplit until match, which ignores type and weight.
bool ScriptedRuleState::AddWordTransition(SpeechRuleState* destination, const std::string& words,
                                          const std::string& separators, std::int32_t type,
                                          const std::string& propertyName, std::int32_t propertyId,
                                          std::int32_t propertyValue, float weight) {
    if (!usable("AddWordTransition")) {
        return false;
    }
    std::optional<int> to = destinationIndex(destination, "AddWordTransition");
    if (!to) {
        return false;
    }
    ScriptedTransition transition;
    transition.kind = ScriptedTransition::Kind::Word;
    transition.destination = *to;
    transition.words = words;
    transition.separators = separators;
    transition.type = type;
    transition.propertyName = propertyName;
    transition.propertyId = propertyId;
    transition.propertyValue = propertyValue;
    transition.weight = weight;
    transitions_.push_back(std::move(transition));
    return true;
}

bool ScriptedRuleState::AddRuleTransition(SpeechRuleState* destination, SpeechRule& rule,
                                          const std::string& propertyName, std::int32_t propertyId,
                                          std::int32_t propertyValue, float weight) {
    if (!usable("AddRuleTransition")) {
        return false;
    }
    std::optional<int> to = destinationIndex(destination, "AddRuleTransition");
    if (!to) {
        return false;
    }
    ScriptedTransition transition;
    transition.kind = ScriptedTransition::Kind::Rule;
    transition.destination = *to;
    // Kept by name, so match finds whatever snapshot is committed then; a rule may refer to one
    // committed later, or to itself.
    transition.ruleName = rule.Name();
    transition.propertyName = propertyName;
    transition.propertyId = propertyId;
    transition.propertyValue = propertyValue;
    transition.weight = weight;
    transitions_.push_back(std::move(transition));
    return true;
}

std::int32_t ScriptedRuleState::TransitionCount() const {
    return static_cast<std::int32_t>(transitions_.size());
}

// --- rules

ScriptedRule::ScriptedRule(ScriptedSpeechEngine& engine, std::string name, std::int32_t attributes,
                           std::int32_t id)
    : engine_(engine), name_(std::move(name)), attributes_(attributes), id_(id) {
    states_.push_back(std::make_unique<ScriptedRuleState>(*this, 0));
}

// The index is the count before insertion, 1 for the first added state, and so equals the position
// in states_ that transitions refer to.
SpeechRuleState& ScriptedRule::AddState() {
    states_.push_back(std::make_unique<ScriptedRuleState>(*this, static_cast<int>(states_.size())));
    return *states_.back();
}

// Earlier references, the initial state's included, go stale, so callers must fetch InitialState
// again before rebuilding. The committed snapshot stays in force until the next CommitRules.
void ScriptedRule::Clear() {
    for (auto& state : states_) {
        state->markRemoved();
        removedStates_.push_back(std::move(state));
    }
    states_.clear();
    states_.push_back(std::make_unique<ScriptedRuleState>(*this, 0));
    ++clearCount_;
}

ScriptedRuleSnapshot ScriptedRule::snapshot() const {
    ScriptedRuleSnapshot copy;
    copy.name = name_;
    copy.attributes = attributes_;
    copy.id = id_;
    for (const auto& state : states_) {
        copy.states.push_back(state->transitions());
    }
    return copy;
}

// --- grammar

SpeechRule* ScriptedGrammar::AddRule(const std::string& name, std::int32_t attributes,
                                     std::int32_t ruleId) {
    // Names are the key for commits and rule states, so a duplicate is refused. The grammar owns
    // the rule it returns.
    if (rule(name) != nullptr) {
        engine_.noteError("AddRule of an existing rule " + name);
        return nullptr;
    }
    rules_.push_back(std::make_unique<ScriptedRule>(engine_, name, attributes, ruleId));
    return rules_.back().get();
}

// Recopies every rule, changed or not, over its earlier snapshot and leaves rule states alone. A
// rule cleared and not refilled is committed with one bare state and matches nothing.
bool ScriptedGrammar::CommitRules() {
    for (const auto& each : rules_) {
        committed_[each->Name()] = each->snapshot();
    }
    ++commitCount_;
    return true;
}

bool ScriptedGrammar::CmdSetRuleState(const std::string& ruleName, SpeechRuleStateValue state) {
    // Recorded before the check, so refused calls appear in ruleStateCalls too. The rule only has
    // to be added, not yet committed.
    ruleStateCalls_.emplace_back(ruleName, state);
    if (rule(ruleName) == nullptr) {
        engine_.noteError(std::string("CmdSetRuleState ") + stateName(state) +
                          " of an unknown rule " + ruleName);
        return false;
    }
    ruleStates_[ruleName] = state;
    return true;
}

ScriptedRule* ScriptedGrammar::rule(const std::string& name) const {
    for (const auto& each : rules_) {
        if (each->Name() == name) {
            return each.get();
        }
    }
    return nullptr;
}

const ScriptedRuleSnapshot* ScriptedGrammar::committed(const std::string& name) const {
    auto found = committed_.find(name);
    return found != committed_.end() ? &found->second : nullptr;
}

std::optional<SpeechRuleStateValue> ScriptedGrammar::ruleState(const std::string& name) const {
    auto found = ruleStates_.find(name);
    if (found == ruleStates_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// --- context

ScriptedRecoContext::~ScriptedRecoContext() {
    engine_.forgetContext(this);
}

SpeechGrammar* ScriptedRecoContext::CreateGrammar(std::int32_t grammarId) {
    // This refusal is set by the test and notes no error; a second call does, and keeps the first
    // grammar.
    if (engine_.refusesGrammar()) {
        return nullptr;
    }
    if (grammar_ != nullptr) {
        engine_.noteError("CreateGrammar called twice; the scripted engine keeps one grammar");
        return nullptr;
    }
    grammar_ = std::make_unique<ScriptedGrammar>(engine_, grammarId);
    return grammar_.get();
}

void ScriptedRecoContext::SetRecognizerState(RecognizerStateValue state) {
    recognizerState_ = state;
    recognizerStateCalls_.push_back(state);
}

bool ScriptedRecoContext::IsUISupported(const std::string& typeOfUI) {
    return engine_.supportsUI(typeOfUI);
}

void ScriptedRecoContext::DisplayUI(std::uintptr_t ownerWindow, const std::string& title,
                                    const std::string& typeOfUI) {
    // Checking with offersUI leaves the query log alone. An unsupported type is noted as an error,
    // and the call is still recorded and passed to the dialogs.
    if (!engine_.offersUI(typeOfUI)) {
        engine_.noteError("DisplayUI of an unsupported type " + typeOfUI);
    }
    engine_.noteDisplayUI({ownerWindow, title, typeOfUI});
}

}  // namespace kelvora
