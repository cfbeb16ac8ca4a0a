#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SpeechEngine.h"

namespace kelvora {

/// A committed grammar as a word graph: what the decoder's finite-state grammar is built from.
///
/// States are numbers; `start` is where an utterance begins and `final` where it may end. A word
/// arc consumes one word; a null arc none. An arc whose `property` is not -1 is the last word of
/// a transition that carries a phrase property (properties[property]): saying it means that
/// transition was taken, so the recogniser reports the property once per such arc on the best
/// path, in spoken order.
struct GrammarGraph {
    struct Arc {
        int from = 0;
        int to = 0;
        std::string word;  ///< empty for a null arc
        float probability = 1.0f;
        int property = -1;
    };
    int stateCount = 0;
    int start = 0;
    int final = 0;
    std::vector<Arc> arcs;
    std::vector<PhraseProperty> properties;

    bool empty() const { return arcs.empty(); }
};

/// Several graphs as one: a common start and final state joined to each part by null arcs.
/// Empty parts are left out; a single part is returned as it is.
GrammarGraph joinGraphs(const std::vector<const GrammarGraph*>& parts);

}  // namespace kelvora
