// Which command a path finished through the garbage loop was after all (no decoder needed).

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>

#include "platform/pocketsphinx/CommandCompletion.h"

namespace kelvora {
namespace {

std::vector<std::string> phonesOf(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

/// The commands as the recogniser's graphs have them: each from the start to a state of its
/// own, its last word carrying its property, a null arc on to the end and one back to the start.
GrammarGraph commandGraph(const std::vector<std::string>& commands) {
    GrammarGraph graph;
    graph.start = 0;
    graph.final = 1;
    graph.stateCount = 2;
    for (std::size_t c = 0; c < commands.size(); ++c) {
        const std::vector<std::string> words = phonesOf(commands[c]);
        int from = graph.start;
        for (std::size_t w = 0; w < words.size(); ++w) {
            const int to = graph.stateCount++;
            const bool last = w + 1 == words.size();
            graph.arcs.push_back({from, to, words[w], 1.0f, last ? static_cast<int>(c) : -1});
            from = to;
        }
        graph.arcs.push_back({from, graph.final, {}, 1.0f, -1});
        graph.arcs.push_back({from, graph.start, {}, 1.0f, -1});
        PhraseProperty property;
        property.Name = commands[c];
        property.Value = static_cast<std::int32_t>(c + 1);
        graph.properties.push_back(property);
    }
    return graph;
}

CommandCompletion::Pronounce dictionary() {
    static const std::map<std::string, std::vector<std::string>> words{
        {"incoming", {"IH N K AH M IH NG"}},
        {"fire", {"F AY ER", "F AY R"}},
        {"production", {"P R AH D AH K SH AH N"}},
        {"started", {"S T AA R T IH D"}},
        {"locked", {"L AA K T"}},
        {"on", {"AA N", "AO N"}},
        {"return", {"R IH T ER N"}},
        {"to", {"T UW"}},
        {"base", {"B EY S"}},
    };
    return [](const std::string& word) {
        std::vector<std::vector<std::string>> variants;
        if (const auto it = words.find(word); it != words.end()) {
            for (const std::string& phones : it->second) {
                variants.push_back(phonesOf(phones));
            }
        }
        return variants;
    };
}

TEST(CommandCompletion, TheRestOfTheCommandMustEndWhatTheGarbageLoopHeard) {
    const CommandCompletion completion(commandGraph(
        {"incoming fire", "production started", "locked on", "return to base", "production"}));
    const struct {
        const char* said;
        const char* heard;
        const char* completed;  // "" when it stays outside
    } cases[] = {
        // The end of a word drawn out, a breath, then the last word as it is said.
        {"incoming", "IH N IY TH F AY R", "incoming fire"},
        {"incoming", "F AY ER", "incoming fire"},
        // One phone in three heard as another.
        {"incoming", "IH N IY TH W AY R", "incoming fire"},
        {"return", "HH T UW B EY S", "return to base"},
        {"return", "T UW B EH S", "return to base"},
        // Two vowels heard as others are half a mistake each; two mistakes in five phones
        // are too many.
        {"return", "T AH B EH S", "return to base"},
        {"return", "D AH B EH S", ""},
        {"return", "T UW P EY Z", ""},
        // Said otherwise: "production paused", "incoming fire team".
        {"production", "P AO Z D", ""},
        {"incoming", "F AY R T IY M", ""},
        // A rest of two phones could end any sound by chance.
        {"locked", "Z AA N", ""},
        // Words no command begins with, and a path with no words before the garbage.
        {"started", "S T AA R T IH D", ""},
        {"", "F AY R", ""},
    };
    for (const auto& c : cases) {
        const auto completed =
            completion.complete(phonesOf(c.said), phonesOf(c.heard), dictionary());
        std::string text;
        if (completed) {
            text = std::string(c.said);
            for (const std::string& word : completed->rest) {
                text += ' ' + word;
            }
            EXPECT_EQ(completed->property.Name, text) << c.said << " + " << c.heard;
        }
        EXPECT_EQ(text, c.completed) << c.said << " + " << c.heard;
    }
}

TEST(CommandCompletion, AnEmptyGraphOrAGrammarThatLoopsCompletesNothingAndEnds) {
    EXPECT_FALSE(CommandCompletion().complete({"incoming"}, {"F", "AY", "R"}, dictionary()));
    // Null arcs in a ring between the command's words: the search still ends.
    GrammarGraph graph = commandGraph({"incoming fire"});
    const int ringA = graph.stateCount++;
    const int ringB = graph.stateCount++;
    graph.arcs.push_back({2, ringA, {}, 1.0f, -1});
    graph.arcs.push_back({ringA, ringB, {}, 1.0f, -1});
    graph.arcs.push_back({ringB, ringA, {}, 1.0f, -1});
    graph.arcs.push_back({ringB, 3, "fire", 1.0f, 0});
    const auto completed =
        CommandCompletion(graph).complete({"incoming"}, phonesOf("IH N F AY R"), dictionary());
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->rest, std::vector<std::string>{"fire"});
}

}  // namespace
}  // namespace kelvora
