#pragma once

#include <cstdint>

namespace kelvora {

/// How often the language models' scores were answered from memory in this process.
///
/// The phone loop weighs every step from one phone to the next by the phone language model:
/// for each phone ending in a frame, every phone that may follow is scored against the two
/// before it, tens of millions of times over a session, each time a walk through the model's
/// packed trie. Its vocabulary is a few dozen phones, so the answers are few: Kelvora keeps
/// each one the library gives, per model, and gives it again (see NgramScoreMemory.cpp). What a
/// model scores changes only when it is weighted, extended or freed, and each of those forgets
/// what was kept for it. The first answers given from memory for each model are checked against
/// the library; a difference leaves that model to the library for good.
struct NgramScoreCounts {
    std::uint64_t lookedUp = 0;    ///< scores the library worked out
    std::uint64_t remembered = 0;  ///< scores given from memory
    std::uint64_t checked = 0;     ///< of those, also worked out by the library and compared
    std::uint64_t mismatches = 0;  ///< models left to the library after a difference
};

/// Counts since the process started (those of every call loosely, see LooseCount.h).
NgramScoreCounts ngramScoreCounts();

/// How many scores given from memory for each model are also worked out by the library and
/// compared (256 unless set). A benchmark or test sets a large number to compare every one.
void setNgramScoreCheckCount(std::uint64_t count);

/// Scores are worked out by the library every time (to measure what the memory saves).
void setNgramScoresByLibraryOnly(bool libraryOnly);

}  // namespace kelvora
