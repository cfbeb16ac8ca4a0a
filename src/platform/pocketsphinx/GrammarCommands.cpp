/*
 * Follows a grammar's word graph to tell whether the words said can go on to a longer command, and
 * to finish a command whose last words must be recovered from phones. Construction indexes the
 * arcs by state and finds the beginnings; the queries are const and only read those tables. Both
 * first take the words said through statesAfter. complete then walks on depth first from there,
 * scores the pronunciations of each possible rest with tailMatchMistakes and keeps the best.
 */
#include "platform/pocketsphinx/GrammarCommands.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace kelvora {

namespace {

// Bounds on the search of a command's remaining words, which a grammar with many optional
// words or alternatives could otherwise make long.
constexpr std::size_t kMostRestWords = 8;
constexpr int kMostRests = 256;
constexpr int kMostSteps = 4096;
constexpr std::size_t kMostPronunciations = 16;
constexpr std::size_t kLeastRestPhones = 3;

}  // namespace

// An edit distance filled in row by row. Row 0 stays zero and a skipped heard phone costs nothing,
// so the rest may start late in the window or have a sound inside it. With the rest F AY ER, a
// window of F AH AY ER gives 0, and one of S F AA ER gives 0.5 for the changed vowel. With nothing
// heard, each phone of the rest counts one.
double tailMatchMistakes(const std::vector<std::string>& rest,
                         const std::vector<std::string>& heard) {
    // In half mistakes, so that the table stays whole numbers.
    const auto vowel = [](const std::string& phone) {
        static const std::array<std::string_view, 15> vowels{"AA", "AE", "AH", "AO", "AW",
                                                             "AY", "EH", "ER", "EY", "IH",
                                                             "IY", "OW", "OY", "UH", "UW"};
        return std::find(vowels.begin(), vowels.end(), phone) != vowels.end();
    };
    const std::size_t window = std::min(heard.size(), rest.size() + 1);
    const auto tail = heard.end() - static_cast<std::ptrdiff_t>(window);
    // halves[i][j]: the first i phones of `rest` found in the first j phones of the window.
    std::vector<std::vector<int>> halves(rest.size() + 1, std::vector<int>(window + 1, 0));
    for (std::size_t i = 1; i <= rest.size(); ++i) {
        halves[i][0] = static_cast<int>(2 * i);
        for (std::size_t j = 1; j <= window; ++j) {
            const std::string& said = rest[i - 1];
            const std::string& got = tail[static_cast<std::ptrdiff_t>(j - 1)];
            const int substitution = said == got ? 0 : vowel(said) && vowel(got) ? 1 : 2;
            // In order: the heard phone is left over, the phone of the rest is missing, or the two
            // are paired.
            halves[i][j] = std::min(
                {halves[i][j - 1], halves[i - 1][j] + 2, halves[i - 1][j - 1] + substitution});
        }
    }
    return halves[rest.size()][window] / 2.0;
}

GrammarCommands::GrammarCommands(GrammarGraph graph) : graph_(std::move(graph)) {
    const auto states = static_cast<std::size_t>(std::max(graph_.stateCount, 0));
    arcsFrom_.resize(states);
    for (std::size_t i = 0; i < graph_.arcs.size(); ++i) {
        const GrammarGraph::Arc& arc = graph_.arcs[i];
        // Arcs with an end out of range are dropped here, because the later walks index by arc.to
        // without checking it.
        if (arc.from >= 0 && arc.to >= 0 && static_cast<std::size_t>(arc.from) < states &&
            static_cast<std::size_t>(arc.to) < states) {
            arcsFrom_[static_cast<std::size_t>(arc.from)].push_back(static_cast<int>(i));
        }
    }
    beginning_.assign(states, 0);
    // With no valid start, starts_ stays empty, so statesAfter finds nothing and both queries come
    // out negative.
    if (graph_.start < 0 || static_cast<std::size_t>(graph_.start) >= states) {
        return;
    }
    beginning_[static_cast<std::size_t>(graph_.start)] = 1;
    starts_.push_back(graph_.start);
    // Goes by index because starts_ grows inside the loop. The marks in beginning_ let each state
    // in once, so a ring of null arcs ends.
    for (std::size_t k = 0; k < starts_.size(); ++k) {
        for (int index : arcsFrom_[static_cast<std::size_t>(starts_[k])]) {
            const GrammarGraph::Arc& arc = graph_.arcs[static_cast<std::size_t>(index)];
            if (arc.word.empty() && !beginning_[static_cast<std::size_t>(arc.to)]) {
                beginning_[static_cast<std::size_t>(arc.to)] = 1;
                starts_.push_back(arc.to);
            }
        }
    }
}

void GrammarCommands::closeOverNulls(std::vector<int>& states) const {
    std::vector<char> seen(arcsFrom_.size(), 0);
    for (int state : states) {
        seen[static_cast<std::size_t>(state)] = 1;
    }
    // States added here are visited in their turn, so chains of null arcs are followed to their
    // end. An index is needed because push_back can move the vector's storage.
    for (std::size_t k = 0; k < states.size(); ++k) {
        for (int index : arcsFrom_[static_cast<std::size_t>(states[k])]) {
            const GrammarGraph::Arc& arc = graph_.arcs[static_cast<std::size_t>(index)];
            const auto to = static_cast<std::size_t>(arc.to);
            if (arc.word.empty() && !beginning_[to] && !seen[to]) {
                seen[to] = 1;
                states.push_back(arc.to);
            }
        }
    }
}

std::vector<int> GrammarCommands::statesAfter(const std::vector<std::string>& words) const {
    // The starts already include what null arcs reach, so closing over nulls is needed only after
    // each word.
    std::vector<int> states = starts_;
    for (const std::string& word : words) {
        std::vector<int> next;
        for (int state : states) {
            for (int index : arcsFrom_[static_cast<std::size_t>(state)]) {
                const GrammarGraph::Arc& arc = graph_.arcs[static_cast<std::size_t>(index)];
                // A word may leave a state by two arcs, one ending a command and one not; only the
                // second is followed. For "next" this leads to where "weapon" can follow.
                if (arc.word == word && arc.property < 0 &&
                    std::find(next.begin(), next.end(), arc.to) == next.end()) {
                    next.push_back(arc.to);
                }
            }
        }
        closeOverNulls(next);
        states = std::move(next);
        if (states.empty()) {
            break;
        }
    }
    return states;
}

bool GrammarCommands::beginsLongerCommand(const std::vector<std::string>& words) const {
    // Where the words lead without ending a command, may a word follow?
    for (int state : statesAfter(words)) {
        for (int index : arcsFrom_[static_cast<std::size_t>(state)]) {
            if (!graph_.arcs[static_cast<std::size_t>(index)].word.empty()) {
                return true;
            }
        }
    }
    return false;
}

std::optional<GrammarCommands::Completed> GrammarCommands::complete(
    const std::vector<std::string>& said, const std::vector<std::string>& heard,
    const Pronounce& pronounce) const {
    if (said.empty() || heard.empty()) {
        return std::nullopt;
    }
    const std::vector<int> states = statesAfter(said);
    // The fewest phones the words said can have been: a guess at the rest rests on them.
    std::size_t saidPhones = 0;
    // Takes the shortest variant of each word: variants of 5 and 4 phones add 4. A word without a
    // pronunciation adds nothing, which tightens the limit on the rest.
    for (const std::string& word : said) {
        std::size_t fewest = 0;
        for (const std::vector<std::string>& variant : pronounce(word)) {
            fewest = fewest == 0 ? variant.size() : std::min(fewest, variant.size());
        }
        saidPhones += fewest;
    }

    std::optional<Completed> best;
    double fewestMistakes = 0;
    int rests = 0;
    int steps = 0;
    const auto judge = [&](const std::vector<std::string>& words, int property) {
        // Every pronunciation of the words, one after another.
        std::vector<std::vector<std::string>> spoken{{}};
        // A word without a pronunciation empties the list, and the whole rest is then passed over.
        for (const std::string& word : words) {
            std::vector<std::vector<std::string>> longer;
            for (const std::vector<std::string>& variant : pronounce(word)) {
                for (const std::vector<std::string>& start : spoken) {
                    // Three words of three variants each would make 27 sequences. The list grows
                    // to 3, then 9, and then stops at 16: nine with the third word's first variant
                    // and seven with its second.
                    if (longer.size() == kMostPronunciations) {
                        break;
                    }
                    longer.push_back(start);
                    longer.back().insert(longer.back().end(), variant.begin(), variant.end());
                }
            }
            spoken = std::move(longer);
        }
        for (const std::vector<std::string>& phones : spoken) {
            if (phones.size() < kLeastRestPhones || phones.size() > saidPhones) {
                continue;
            }
            const double mistakes = tailMatchMistakes(phones, heard);
            // Three phones allow one mistake, five allow one and a half. The strict comparison
            // keeps the earlier find on a tie, so the order of arcs decides, and meeting the same
            // rest twice changes nothing.
            if (mistakes * 3 <= static_cast<double>(phones.size()) &&
                (!best || mistakes < fewestMistakes)) {
                best = Completed{words, graph_.properties[static_cast<std::size_t>(property)]};
                fewestMistakes = mistakes;
            }
        }
    };
    std::vector<std::string> words;
    const std::function<void(int)> walk = [&](int state) {
        // Null arcs add no word, so the word limit can't stop a ring of them; this count does. It
        // is shared by all the starting states, as is the count of rests.
        if (++steps > kMostSteps) {
            return;
        }
        for (int index : arcsFrom_[static_cast<std::size_t>(state)]) {
            if (rests >= kMostRests) {
                return;
            }
            const GrammarGraph::Arc& arc = graph_.arcs[static_cast<std::size_t>(index)];
            if (arc.word.empty()) {
                if (!beginning_[static_cast<std::size_t>(arc.to)]) {
                    walk(arc.to);
                }
                continue;
            }
            words.push_back(arc.word);
            // The range check guards the lookup in judge. A word that ends a command is not walked
            // past, so a rest never runs into another command.
            if (arc.property >= 0 && arc.property < static_cast<int>(graph_.properties.size())) {
                ++rests;
                judge(words, arc.property);
            } else if (words.size() < kMostRestWords) {
                walk(arc.to);
            }
            // Undoes the push, so that the next arc starts from the same words; judge has copied
            // any it keeps.
            words.pop_back();
        }
    };
    for (int state : states) {
        walk(state);
    }
    return best;
}

}  // namespace kelvora
