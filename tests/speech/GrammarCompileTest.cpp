// How committed rules become word graphs for the decoder (no decoder needed).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/pocketsphinx/SphinxGrammar.h"

namespace kelvora {
namespace {

// Builds small rules by hand and checks the graph that SphinxGrammar passes to the function given
// at construction. A test adds rules, gives them states and transitions, commits them, and
// switches a top-level rule on with CmdSetRuleState; a graph holds words only once a rule is both
// committed and active. The struct below keeps the latest graph and the number of graphs received,
// so a test can look at the result right after each call. The last test needs no rules and joins
// graphs filled in directly.
struct Published {
    std::shared_ptr<const GrammarGraph> graph;
    int count = 0;
};

/// The recogniser's rule: chain state, self-reference and empty transition to the end.
SpeechRuleState& commandSkeleton(SpeechRule& rule) {
    SpeechRuleState& chain = rule.AddState();
    // A null destination is the end of the rule. The self-reference comes last, with nothing after
    // it, so it can become a plain empty arc back to the start instead of a nesting.
    chain.AddRuleTransition(nullptr, rule, "", 0, 0, 1.0f);
    // Without this way out a command would have to be followed by another one, and the utterance
    // could not end after the first.
    chain.AddWordTransition(nullptr, "", " ", SPWT_LEXICAL, "", 0, 0, 1.0f);
    return chain;
}

// Both copies of a command lead to the chain state, where the next command or the end is chosen.
// The text doubles as the property name, and the value tells the caller which command was said.
void addCommand(SpeechRule& rule, SpeechRuleState& chain, const std::string& text, int value) {
    rule.InitialState().AddWordTransition(&chain, text, " ", SPWT_LEXICAL, text, 0, value, 1.0f);
    chain.AddWordTransition(&chain, text, " ", SPWT_LEXICAL, text, 0, value, 1.0f);
}

// Empty arcs have an empty word. The order of the graph's arcs is kept, which lets the tests pick
// out words by index.
std::vector<GrammarGraph::Arc> wordArcs(const GrammarGraph& graph) {
    std::vector<GrammarGraph::Arc> arcs;
    std::copy_if(graph.arcs.begin(), graph.arcs.end(), std::back_inserter(arcs),
                 [](const auto& arc) { return !arc.word.empty(); });
    return arcs;
}

// Looks for a single direct arc; a route through several empty arcs does not count.
bool hasNullArc(const GrammarGraph& graph, int from, int to) {
    return std::any_of(graph.arcs.begin(), graph.arcs.end(), [&](const auto& arc) {
        return arc.word.empty() && arc.from == from && arc.to == to;
    });
}

TEST(GrammarCompile, CommandRuleBecomesChainOfCommandsWithMarkersOnLastWords) {
    Published published;
    SphinxGrammar grammar(10, [&](auto graph) {
        published.graph = graph;
        ++published.count;
    });
    SpeechRule& rule = *grammar.AddRule("CommandRule", SRATopLevel | SRADynamic, 2);
    SpeechRuleState& chain = commandSkeleton(rule);
    addCommand(rule, chain, "Reload", 1);
    // The two spaces are deliberate: a run of separators must not produce an empty word between
    // "next" and "weapon".
    addCommand(rule, chain, "next  weapon", 2);
    ASSERT_TRUE(grammar.CommitRules());
    ASSERT_TRUE(grammar.CmdSetRuleState("CommandRule", SpeechRuleStateValue::Active));
    ASSERT_TRUE(published.graph);
    const GrammarGraph& graph = *published.graph;

    // The chain state's copies of the commands are reached through the rule's own restart, so
    // each command is one path from the start: "reload" and "next" "weapon".
    const auto words = wordArcs(graph);
    // One word plus two. If the chain state's copies were compiled too, there would be six.
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].word, "reload");
    EXPECT_EQ(words[0].from, graph.start);
    // The property is an index into graph.properties, with -1 for none, so it has to be checked
    // before it is used as a subscript.
    ASSERT_GE(words[0].property, 0);
    EXPECT_EQ(graph.properties[words[0].property].Value, 1);
    // The name keeps the caller's spelling, although the word on the arc is in lower case.
    EXPECT_EQ(graph.properties[words[0].property].Name, "Reload");

    EXPECT_EQ(words[1].word, "next");
    EXPECT_EQ(words[1].property, -1) << "only the last word of a command carries its property";
    EXPECT_EQ(words[2].word, "weapon");
    EXPECT_EQ(words[2].from, words[1].to);
    ASSERT_GE(words[2].property, 0);
    EXPECT_EQ(graph.properties[words[2].property].Value, 2);

    // Both commands must end in this one state, so a single pair of empty arcs serves them all.
    const int chainState = words[0].to;
    EXPECT_EQ(words[2].to, chainState);
    EXPECT_TRUE(hasNullArc(graph, chainState, graph.start)) << "another command may follow";
    EXPECT_TRUE(hasNullArc(graph, chainState, graph.final)) << "the utterance may end";
}

TEST(GrammarCompile, ChangesReachTheDecoderOnlyWhenCommittedAndActive) {
    Published published;
    SphinxGrammar grammar(10, [&](auto graph) {
        published.graph = graph;
        ++published.count;
    });
    SpeechRule& rule = *grammar.AddRule("CommandRule", SRATopLevel | SRADynamic, 2);
    SpeechRuleState& chain = commandSkeleton(rule);
    addCommand(rule, chain, "jump", 1);
    ASSERT_TRUE(grammar.CommitRules());
    // A commit publishes a graph even while no rule is active; that graph is merely empty.
    ASSERT_TRUE(published.graph);
    EXPECT_TRUE(published.graph->empty()) << "committed but not active";

    ASSERT_TRUE(grammar.CmdSetRuleState("CommandRule", SpeechRuleStateValue::Active));
    EXPECT_EQ(wordArcs(*published.graph).size(), 1u);

    // Rebuilt but not committed: the decoder keeps the committed rule.
    rule.Clear();
    // The cleared rule needs a new chain state; the reference taken before Clear is not used
    // again.
    SpeechRuleState& fresh = commandSkeleton(rule);
    addCommand(rule, fresh, "crouch", 1);
    addCommand(rule, fresh, "fire", 2);
    const int before = published.count;
    // Setting the state the rule already has succeeds but publishes nothing, so the uncommitted
    // words cannot slip out this way.
    EXPECT_TRUE(grammar.CmdSetRuleState("CommandRule", SpeechRuleStateValue::Active));
    EXPECT_EQ(published.count, before) << "no change, nothing to rebuild";
    // The rule stayed active throughout, so the commit alone brings out "crouch" and "fire".
    ASSERT_TRUE(grammar.CommitRules());
    EXPECT_EQ(wordArcs(*published.graph).size(), 2u);

    ASSERT_TRUE(grammar.CmdSetRuleState("CommandRule", SpeechRuleStateValue::Inactive));
    EXPECT_TRUE(published.graph->empty()) << "an inactive rule recognises nothing";
    EXPECT_FALSE(grammar.CmdSetRuleState("NoSuchRule", SpeechRuleStateValue::Active));
}

TEST(GrammarCompile, RejectsWhatIsNotAFiniteStateGrammar) {
    SphinxGrammar grammar(10, [](auto) {});
    SpeechRule& rule = *grammar.AddRule("CommandRule", SRATopLevel | SRADynamic, 2);
    SpeechRuleState& middle = rule.AddState();
    rule.InitialState().AddWordTransition(&middle, "open", " ", SPWT_LEXICAL, "", 0, 0, 1.0f);
    // The rule again, then more words: a nesting a finite-state grammar cannot count.
    middle.AddRuleTransition(&rule.AddState(), rule, "", 0, 0, 1.0f);
    // The self-reference leads on to a further state rather than to the end, so each round would
    // owe a return to that state. Only the commit finds this; adding the transition raised no
    // error.
    EXPECT_FALSE(grammar.CommitRules());

    SphinxGrammar other(11, [](auto) {});
    SpeechRule& foreign = *other.AddRule("Other", SRATopLevel, 3);
    // Unlike the nesting above, this is refused as soon as the transition is added.
    EXPECT_FALSE(rule.InitialState().AddWordTransition(&foreign.InitialState(), "x", " ",
                                                       SPWT_LEXICAL, "", 0, 0, 1.0f))
        << "a destination in another rule";
    // The differing id 4 does not help: the name alone makes it a duplicate.
    EXPECT_EQ(grammar.AddRule("CommandRule", SRATopLevel, 4), nullptr) << "duplicate name";
}

TEST(GrammarCompile, ReferencedRuleIsInlinedBetweenItsStates) {
    Published published;
    SphinxGrammar grammar(10, [&](auto graph) { published.graph = graph; });
    SpeechRule& top = *grammar.AddRule("Top", SRATopLevel, 1);
    // Not a top-level rule and never activated itself: its word gets into the graph only through
    // the reference from Top.
    SpeechRule& colour = *grammar.AddRule("Colour", SRADynamic, 2);
    colour.InitialState().AddWordTransition(nullptr, "red", " ", SPWT_LEXICAL, "red", 0, 7, 1.0f);
    SpeechRuleState& after = top.AddState();
    top.InitialState().AddWordTransition(&after, "paint", " ", SPWT_LEXICAL, "", 0, 0, 1.0f);
    after.AddRuleTransition(nullptr, colour, "", 0, 0, 1.0f);
    ASSERT_TRUE(grammar.CommitRules());
    ASSERT_TRUE(grammar.CmdSetRuleState("Top", SpeechRuleStateValue::Active));
    const auto words = wordArcs(*published.graph);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].word, "paint");
    EXPECT_EQ(words[1].word, "red");
    // "red" ends Colour, and the reference ends Top, so the inlined word must arrive at the final
    // state of the whole graph.
    EXPECT_EQ(words[1].to, published.graph->final);
    EXPECT_EQ(published.graph->properties[words[1].property].Value, 7);
}

TEST(GrammarCompile, JoinKeepsEachPartsPropertiesApart) {
    GrammarGraph a;
    a.stateCount = 2;
    a.start = 0;
    a.final = 1;
    a.arcs.push_back({0, 1, "jump", 1.0f, 0});
    a.properties.push_back({"jump", 0, 1, 0});
    // The copy also has property index 0, so the two parts collide unless the join renumbers them.
    GrammarGraph b = a;
    b.arcs[0].word = "duck";
    b.properties[0] = {"duck", 0, 9, 0};
    // The null part is skipped. The second part's index 0 has to become 1 in the joined list, or
    // both words would report the value 1.
    const GrammarGraph joined = joinGraphs({&a, nullptr, &b});
    const auto words = wordArcs(joined);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(joined.properties[words[0].property].Value, 1);
    EXPECT_EQ(joined.properties[words[1].property].Value, 9);
    EXPECT_TRUE(joinGraphs({}).empty());
}

}  // namespace
}  // namespace kelvora
