#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pocketsphinx/GrammarGraph.h"

namespace kelvora {

/// How many mistakes it takes to find `rest`, phone by phone and in order, within the last
/// rest.size() + 1 phones of `heard`: a phone of `rest` that is not there or is heard as
/// another counts one, a vowel heard as another vowel half (vowels are what an accent, a
/// voice or noise moves most); one phone of `heard` among them may be left over.
double tailMatchMistakes(const std::vector<std::string>& rest,
                         const std::vector<std::string>& heard);

/// The commands of a grammar graph, followed word by word from where a command begins (the
/// start and what null arcs reach from it; a null arc back to one of those leads to the next
/// command of a chain, not further into this one).
class GrammarCommands {
public:
    /// The phones of each pronunciation of a grammar word (none: it cannot be pronounced).
    using Pronounce = std::function<std::vector<std::vector<std::string>>(const std::string&)>;

    struct Completed {
        std::vector<std::string> rest;  ///< the words that complete the command
        PhraseProperty property;        ///< what the command's last word stands for
    };

    GrammarCommands() = default;
    explicit GrammarCommands(GrammarGraph graph);

    /// Whether the words (graph words), which may make a whole command, also begin a longer one
    /// ("next" and "next weapon").
    bool beginsLongerCommand(const std::vector<std::string>& words) const;

    /// For an utterance whose best path said the first words of a command, `said`, and then
    /// left it for the garbage loop: the loop may take the end of the words with a hesitation,
    /// a breath or a drawn-out sound among them ("incoming ... fire"). The command whose
    /// remaining words, as `pronounce` says them, end the phones `heard` with at most one
    /// mistake in three phones (tailMatchMistakes) was said after all; of several, the one with
    /// the fewest. A phrase that only begins like a command ("production paused" for
    /// "production started") ends otherwise and stays outside. A rest of fewer than three
    /// phones is too short to tell from chance and completes nothing, and a rest of more
    /// phones than the words said is more guessed than heard: a short word at the start of a
    /// noise ("on" ... "our way") completes nothing either.
    std::optional<Completed> complete(const std::vector<std::string>& said,
                                      const std::vector<std::string>& heard,
                                      const Pronounce& pronounce) const;

private:
    /// Where the words lead from where a command begins, along arcs that do not end a command;
    /// empty when no command begins so.
    std::vector<int> statesAfter(const std::vector<std::string>& words) const;
    /// Adds what null arcs reach from `states`, those back to a beginning left out.
    void closeOverNulls(std::vector<int>& states) const;

    GrammarGraph graph_;
    std::vector<std::vector<int>> arcsFrom_;  ///< indices into graph_.arcs by their state
    std::vector<char> beginning_;             ///< by state: a command begins there
    std::vector<int> starts_;                 ///< the states where a command begins
};

}  // namespace kelvora
