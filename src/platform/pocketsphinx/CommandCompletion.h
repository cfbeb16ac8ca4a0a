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

/// The commands of a grammar, for an utterance whose best path said the first words of one and
/// then left it for the garbage loop. The garbage loop may take the end of the words with a
/// hesitation, a breath or a drawn-out sound among them ("incoming ... fire"): when the phones
/// it heard end with the rest of the command, near enough, the command was said after all. A
/// phrase that only begins like a command ("production paused" for "production started") ends
/// otherwise and stays outside.
class CommandCompletion {
public:
    /// The phones of each pronunciation of a grammar word (none: it cannot be pronounced).
    using Pronounce = std::function<std::vector<std::vector<std::string>>(const std::string&)>;

    struct Completed {
        std::vector<std::string> rest;  ///< the words that complete the command
        PhraseProperty property;        ///< what the command's last word stands for
    };

    CommandCompletion() = default;
    explicit CommandCompletion(GrammarGraph graph);

    /// The command that begins with the words `said` (graph words, from the grammar's start)
    /// and whose remaining words, as `pronounce` says them, end the phones `heard` with at most
    /// one mistake in three phones (tailMatchMistakes); of several, the one with the fewest. A rest
    /// of fewer than three phones is too short to tell from chance and completes nothing.
    std::optional<Completed> complete(const std::vector<std::string>& said,
                                      const std::vector<std::string>& heard,
                                      const Pronounce& pronounce) const;

private:
    void closeOverNulls(std::vector<int>& states) const;

    GrammarGraph graph_;
    std::vector<std::vector<int>> arcsFrom_;  ///< indices into graph_.arcs by their state
};

}  // namespace kelvora
