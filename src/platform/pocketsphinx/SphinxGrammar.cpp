/*
 * Stores speech rules as states and transitions, flattens them into word graphs, and hands the
 * union of the active graphs to a handler. Adding a transition only checks and records it;
 * expansion, including that of rules used inside other rules, waits for CommitRules(), which swaps
 * in the new set only if every top-level rule compiles. Activation flags are kept by rule name,
 * apart from the committed graphs, so a rule may be activated before or after a commit. A commit
 * and a change of activation both end in publish(), which joins whatever is committed and active
 * at that moment.
 */
#include "platform/pocketsphinx/SphinxGrammar.h"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace kelvora {

namespace {

// Cuts at space, tab and any character of `separators`, and lower-cases byte by byte. A run of
// separators yields no empty word: "Select  F1" gives "select" and "f1".
std::vector<std::string> splitWords(const std::string& text, const std::string& separators) {
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        if (separators.find(c) != std::string::npos || c == ' ' || c == '\t') {
            if (!current.empty()) {
                words.push_back(std::move(current));
                // A moved-from string has no specified content, so it is cleared before the next
                // word is gathered.
                current.clear();
            }
            continue;
        }
        // std::tolower is undefined for negative values, which a plain char above 127 may have;
        // hence the cast.
        current += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!current.empty()) {
        words.push_back(std::move(current));
    }
    return words;
}

PhraseProperty makeProperty(const std::string& name, std::int32_t id, std::int32_t value) {
    PhraseProperty property;
    property.Name = name;
    property.Id = id;
    property.Value = value;
    return property;
}

/// Identifies a word transition by everything that makes it what it is.
std::string transitionKey(const SphinxRuleState::Transition& t) {
    std::string key;
    for (const std::string& word : t.words) {
        key += word;
        // The separator keeps the words "a", "b" apart from the single word "ab".
        key += '\x1f';
    }
    // The destination counts by address: two transitions match only if they lead to the same state
    // object, or both to the end of the rule.
    key += std::to_string(reinterpret_cast<std::uintptr_t>(t.destination));
    key += '\x1f';
    if (t.hasProperty) {
        key += t.property.Name + '\x1f' + std::to_string(t.property.Id) + '\x1f' +
               std::to_string(t.property.Value);
    }
    key += '\x1f' + std::to_string(t.weight);
    return key;
}

// Zero and negative weights count as 1, and larger ones are cut to 1: 0.25 stays 0.25, while 0 and
// 3 both give 1.
float probabilityOf(float weight) {
    return weight > 0.0f ? std::min(weight, 1.0f) : 1.0f;
}

// Expands one rule, with the rules it refers to, into a graph owned by the caller. The two maps
// span the whole expansion, so nested rules share properties as well. A failed expansion leaves
// `stack_` and the graph half done, so each top-level compile starts with a new Compiler.
class Compiler {
public:
    explicit Compiler(GrammarGraph& graph) : graph_(graph) {}

    int newState() { return graph_.stateCount++; }

    // Lays the rule between two states that the caller has already numbered. Each reference to a
    // rule expands it again with states of its own, since what follows differs from place to
    // place.
    bool compileRule(const SphinxRule& rule, int entry, int exit) {
        // Catches cycles through other rules, such as A to B to A. A direct reference to the rule
        // itself is dealt with below and does not recurse.
        if (std::find(stack_.begin(), stack_.end(), &rule) != stack_.end()) {
            return false;
        }
        stack_.push_back(&rule);
        std::unordered_map<const SphinxRuleState*, int> ids;
        const auto& states = rule.states();
        // The initial state takes the number of `entry`, so no linking arc is needed. Every rule
        // has a first state, because SphinxRule::Clear() puts one back.
        ids[states.front().get()] = entry;
        for (std::size_t i = 1; i < states.size(); ++i) {
            ids[states[i].get()] = newState();
        }
        const SphinxRuleState& initial = *states.front();
        std::unordered_set<std::string> initialWordTransitions;
        for (const auto& transition : initial.transitions()) {
            if (transition.rule == nullptr) {
                initialWordTransitions.insert(transitionKey(transition));
            }
        }
        for (const auto& state : states) {
            const int from = ids.at(state.get());
            // A state that may go on with the whole rule again (its last step refers to the rule
            // itself) reaches every word transition of the initial state through that
            // reference; its own copies of them only double the decoder's work.
            const bool restartsRule =
                state.get() != &initial &&
                std::any_of(
                    state->transitions().begin(), state->transitions().end(),
                    [&rule](const auto& t) { return t.rule == &rule && t.destination == nullptr; });
            for (const auto& transition : state->transitions()) {
                const int to =
                    transition.destination != nullptr ? ids.at(transition.destination) : exit;
                const float probability = probabilityOf(transition.weight);
                if (transition.rule != nullptr) {
                    if (transition.rule == &rule) {
                        if (transition.destination != nullptr) {
                            return false;  // recursion in the middle: not finite-state
                        }
                        // A self-reference as the last step becomes an empty arc back to the
                        // entry, which makes a loop instead of an endless expansion.
                        addArc(from, entry, {}, probability, -1);
                        continue;
                    }
                    // The inner rule gets an entry of its own. If it loops back to its start, it
                    // must not land on `from`, where the other transitions of the outer rule would
                    // be open again. Its exit is `to` itself, so no arc back is needed.
                    const int inner = newState();
                    addArc(from, inner, {}, probability, -1);
                    if (!compileRule(*transition.rule, inner, to)) {
                        return false;
                    }
                    continue;
                }
                // With "a" leading from the initial state to S, and S holding both "a" to S and
                // the self-reference, the second "a" is dropped: S reaches it by the empty arc to
                // the entry.
                if (restartsRule && initialWordTransitions.count(transitionKey(transition)) != 0) {
                    continue;
                }
                if (transition.words.empty()) {
                    addArc(from, to, {}, probability, -1);
                    continue;
                }
                const int property =
                    transition.hasProperty ? propertyIndex(transition.property) : -1;
                // Commands that begin alike share their leading words ("select f1", "select
                // f2"): fewer states to build and fewer word models to search.
                int at = from;
                // Walks all words but the last. If "select f1" has led from state 2 to a new state
                // 5 by "select", "select f2" finds state 5 again and adds just its "f2" arc.
                for (std::size_t w = 0; w + 1 < transition.words.size(); ++w) {
                    // The weight sits on the first word alone, so that it counts once along the
                    // path: three words at 0.5 give 0.5, 1 and 1.
                    const float arcProbability = w == 0 ? probability : 1.0f;
                    // The probability is part of the key, so the same word with another weight
                    // gets a separate arc and state.
                    auto [it, added] = prefixStates_.try_emplace(
                        std::make_tuple(at, transition.words[w], arcProbability), 0);
                    if (added) {
                        it->second = newState();
                        addArc(at, it->second, transition.words[w], arcProbability, -1);
                    }
                    at = it->second;
                }
                // The property goes on the last arc, which belongs to this transition, and not on
                // leading words that other commands may share.
                addArc(at, to, transition.words.back(),
                       transition.words.size() == 1 ? probability : 1.0f, property);
            }
        }
        // Only rules still being expanded stay on the stack; the same rule may be used again side
        // by side.
        stack_.pop_back();
        return true;
    }

private:
    // An empty `word` makes an arc that is passed without speech, and `property` -1 means that the
    // arc carries none.
    void addArc(int from, int to, std::string word, float probability, int property) {
        GrammarGraph::Arc arc;
        arc.from = from;
        arc.to = to;
        arc.word = std::move(word);
        arc.probability = probability;
        arc.property = property;
        graph_.arcs.push_back(std::move(arc));
    }

    // Equal properties share one entry. The size read before the insertion is the index the new
    // entry will get.
    int propertyIndex(const PhraseProperty& property) {
        auto key = std::make_tuple(property.Name, property.Id, property.Value);
        auto [it, added] =
            propertyIds_.try_emplace(std::move(key), static_cast<int>(graph_.properties.size()));
        if (added) {
            graph_.properties.push_back(property);
        }
        return it->second;
    }

    GrammarGraph& graph_;
    // Rules being expanded, the outermost first.
    std::vector<const SphinxRule*> stack_;
    // From a state, a word and its probability to the state which that word leads to.
    std::map<std::tuple<int, std::string, float>, int> prefixStates_;
    std::map<std::tuple<std::string, std::int32_t, std::int32_t>, int> propertyIds_;
};

}  // namespace

// Null and empty parts are left out; with none left the result is an empty graph, and a single
// part is copied unchanged. Otherwise a new start 0 and final 1 enclose all parts, whose states
// and properties are renumbered.
GrammarGraph joinGraphs(const std::vector<const GrammarGraph*>& parts) {
    std::vector<const GrammarGraph*> used;
    for (const GrammarGraph* part : parts) {
        if (part != nullptr && !part->empty()) {
            used.push_back(part);
        }
    }
    if (used.empty()) {
        return {};
    }
    if (used.size() == 1) {
        return *used.front();
    }
    GrammarGraph joined;
    joined.start = 0;
    joined.final = 1;
    joined.stateCount = 2;
    for (const GrammarGraph* part : used) {
        // Parts of 5 and 4 states get the offsets 2 and 7, and the joined graph has 11 states.
        const int offset = joined.stateCount;
        // Must be read before this part's properties are appended below.
        const int propertyOffset = static_cast<int>(joined.properties.size());
        for (GrammarGraph::Arc arc : part->arcs) {
            arc.from += offset;
            arc.to += offset;
            if (arc.property >= 0) {
                arc.property += propertyOffset;
            }
            joined.arcs.push_back(std::move(arc));
        }
        joined.properties.insert(joined.properties.end(), part->properties.begin(),
                                 part->properties.end());
        joined.arcs.push_back({joined.start, part->start + offset, {}, 1.0f, -1});
        joined.arcs.push_back({part->final + offset, joined.final, {}, 1.0f, -1});
        joined.stateCount += part->stateCount;
    }
    return joined;
}

bool SphinxRuleState::AddWordTransition(SpeechRuleState* destination, const std::string& words,
                                        const std::string& separators, std::int32_t /*type*/,
                                        const std::string& propertyName, std::int32_t propertyId,
                                        std::int32_t propertyValue, float weight) {
    // A destination must belong to the same rule: compileRule() numbers the states of that rule
    // only and looks destinations up there. The check also justifies the static_cast below.
    if (destination != nullptr && !owner_.owns(destination)) {
        return false;
    }
    Transition transition;
    transition.destination = static_cast<SphinxRuleState*>(destination);
    transition.words = splitWords(words, separators);
    transition.property = makeProperty(propertyName, propertyId, propertyValue);
    // An empty name with a zero id and value means that the caller gave no property.
    transition.hasProperty = !propertyName.empty() || propertyId != 0 || propertyValue != 0;
    transition.weight = weight;
    transitions_.push_back(std::move(transition));
    return true;
}

bool SphinxRuleState::AddRuleTransition(SpeechRuleState* destination, SpeechRule& rule,
                                        const std::string& propertyName, std::int32_t propertyId,
                                        std::int32_t propertyValue, float weight) {
    if (destination != nullptr && !owner_.owns(destination)) {
        return false;
    }
    // The target must be a rule of this same grammar, which keeps its rules for as long as it
    // lives, so the stored pointer stays valid. The target's states are read at commit time and
    // may be filled in after this call.
    auto* target = dynamic_cast<SphinxRule*>(&rule);
    if (target == nullptr || &target->grammar() != &owner_.grammar()) {
        return false;
    }
    Transition transition;
    transition.destination = static_cast<SphinxRuleState*>(destination);
    transition.rule = target;
    transition.property = makeProperty(propertyName, propertyId, propertyValue);
    transition.hasProperty = !propertyName.empty() || propertyId != 0 || propertyValue != 0;
    transition.weight = weight;
    transitions_.push_back(std::move(transition));
    return true;
}

SphinxRule::SphinxRule(SphinxGrammar& grammar, std::string name, std::int32_t attributes,
                       std::int32_t ruleId)
    : grammar_(grammar), name_(std::move(name)), attributes_(attributes), ruleId_(ruleId) {
    // Gives the new rule its initial state, which InitialState() and compileRule() take for
    // granted.
    Clear();
}

SpeechRuleState& SphinxRule::AddState() {
    // States are held by pointer, so references handed out earlier stay valid as more are added.
    states_.push_back(std::make_unique<SphinxRuleState>(*this));
    return *states_.back();
}

// Destroys every state, the initial one included; pointers and references obtained before are
// invalid afterwards. Graphs already committed are not touched.
void SphinxRule::Clear() {
    states_.clear();
    AddState();
}

bool SphinxRule::owns(const SpeechRuleState* state) const {
    return std::any_of(states_.begin(), states_.end(),
                       [state](const auto& own) { return own.get() == state; });
}

SphinxGrammar::SphinxGrammar(std::int32_t grammarId, ChangeHandler onChange)
    : grammarId_(grammarId), onChange_(std::move(onChange)) {}

SpeechRule* SphinxGrammar::AddRule(const std::string& name, std::int32_t attributes,
                                   std::int32_t ruleId) {
    // Names must be unique, as they key both the committed graphs and the activation flags.
    if (name.empty() || findRule(name) != nullptr) {
        return nullptr;
    }
    rules_.push_back(std::make_unique<SphinxRule>(*this, name, attributes, ruleId));
    return rules_.back().get();
}

SphinxRule* SphinxGrammar::findRule(const std::string& name) const {
    for (const auto& rule : rules_) {
        if (rule->Name() == name) {
            return rule.get();
        }
    }
    return nullptr;
}

// Start and final become states 0 and 1 of a fresh graph. When this returns false, the graph is
// incomplete.
bool SphinxGrammar::compile(const SphinxRule& rule, GrammarGraph& graph) {
    graph = GrammarGraph{};
    Compiler compiler(graph);
    graph.start = compiler.newState();
    graph.final = compiler.newState();
    return compiler.compileRule(rule, graph.start, graph.final);
}

bool SphinxGrammar::CommitRules() {
    std::map<std::string, GrammarGraph> compiled;
    for (const auto& rule : rules_) {
        // Other rules get no graph of their own; they appear only where a top-level rule refers to
        // them.
        if ((rule->attributes() & SRATopLevel) == 0) {
            continue;
        }
        GrammarGraph graph;
        if (!compile(*rule, graph)) {
            // Leaves the previous commit in force, with nothing published.
            return false;
        }
        compiled.emplace(rule->Name(), std::move(graph));
    }
    committed_ = std::move(compiled);
    publish();
    return true;
}

// Every state other than Active counts as inactive. False means that there is no rule of that
// name.
bool SphinxGrammar::CmdSetRuleState(const std::string& ruleName, SpeechRuleStateValue state) {
    if (findRule(ruleName) == nullptr) {
        return false;
    }
    const bool active = state == SpeechRuleStateValue::Active;
    // A rule not seen before starts as inactive, so deactivating it publishes nothing.
    bool& current = active_[ruleName];
    if (current != active) {
        current = active;
        publish();
    }
    return true;
}

void SphinxGrammar::publish() {
    std::vector<const GrammarGraph*> parts;
    for (const auto& [name, graph] : committed_) {
        auto it = active_.find(name);
        if (it != active_.end() && it->second && !graph.empty()) {
            parts.push_back(&graph);
        }
    }
    // The joined graph is a copy, so a later commit does not change what the handler received.
    // With no active rule the handler gets an empty graph, not null.
    auto joined = std::make_shared<GrammarGraph>(joinGraphs(parts));
    if (onChange_) {
        onChange_(std::move(joined));
    }
}

}  // namespace kelvora
