// A grammar's commands followed word by word: which command a path finished through the
// garbage loop was after all, and which words begin a longer command (no decoder needed).

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>

#include "SpeechTestSupport.h"
#include "platform/pocketsphinx/GrammarCommands.h"

namespace kelvora::testing {
namespace {

std::vector<std::string> phonesOf(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

GrammarCommands::Pronounce dictionary() {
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
        {"our", {"AW ER", "AA R"}},
        {"way", {"W EY"}},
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

TEST(GrammarCommands, TheRestOfTheCommandMustEndWhatTheGarbageLoopHeard) {
    const GrammarCommands completion(
        commandGraph({"incoming fire", "production started", "locked on", "return to base",
                      "production", "on our way"}));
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
        // A rest longer than the words said is more guessed than heard.
        {"on", "AA R W EY", ""},
        {"on", "AO N AA R W EY", ""},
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

TEST(GrammarCommands, WordsThatMakeACommandMayAlsoBeginALongerOne) {
    const GrammarCommands commands(
        commandGraph({"next", "next weapon", "reload", "return to base"}));
    const struct {
        const char* words;
        bool longer;
    } cases[] = {
        {"next", true},
        {"next weapon", false},
        // The null arc back to the start leads to the next command of a chain, not further.
        {"reload", false},
        {"return to", true},
        {"weapon", false},
        {"fire", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commands.beginsLongerCommand(phonesOf(c.words)), c.longer) << c.words;
    }
}

TEST(GrammarCommands, AnEmptyGraphOrAGrammarThatLoopsCompletesNothingAndEnds) {
    EXPECT_FALSE(GrammarCommands().complete({"incoming"}, {"F", "AY", "R"}, dictionary()));
    // Null arcs in a ring between the command's words: the search still ends.
    GrammarGraph graph = commandGraph({"incoming fire"});
    const int ringA = graph.stateCount++;
    const int ringB = graph.stateCount++;
    graph.arcs.push_back({2, ringA, {}, 1.0f, -1});
    graph.arcs.push_back({ringA, ringB, {}, 1.0f, -1});
    graph.arcs.push_back({ringB, ringA, {}, 1.0f, -1});
    graph.arcs.push_back({ringB, graph.final, "fire", 1.0f, 0});
    const auto completed =
        GrammarCommands(graph).complete({"incoming"}, phonesOf("IH N F AY R"), dictionary());
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->rest, std::vector<std::string>{"fire"});
}

}  // namespace
}  // namespace kelvora::testing
