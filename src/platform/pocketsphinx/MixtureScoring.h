#pragma once

#include <cstdint>

namespace kelvora {

/// How the acoustic scores of the tied-mixture model were worked out in this process.
///
/// The decoder library scores each frame against the model's codebooks (42 codebooks of 128
/// Gaussians in three feature streams for the English model) one Gaussian at a time, leaving
/// each as soon as it falls below the best four found so far. That scalar loop is two thirds of
/// all the CPU that listening cost. Kelvora takes that work over (see MixtureScoring.cpp): the
/// same densities, worked out sixteen Gaussians at a time with the same single-precision
/// operations in the same order, and the senones mixed from the best codewords with the
/// library's own log-add table, so that every score the decoders see is bit for bit the
/// library's own. The first frames of every
/// model loaded are scored both ways and compared; a model whose scores differ is left to the
/// library for good.
struct MixtureScoringCounts {
    std::uint64_t vectorFrames = 0;        ///< frames whose codebooks Kelvora scored
    std::uint64_t libraryFrames = 0;       ///< frames the library scored alone
    std::uint64_t checkedFrames = 0;       ///< frames scored both ways and compared
    std::uint64_t mismatches = 0;          ///< models handed back to the library after a difference
    std::uint64_t models = 0;              ///< models whose codebooks were laid out for scoring
    std::uint64_t mixedModels = 0;         ///< of them, those whose senones Kelvora mixes too
    std::uint64_t codebookSearches = 0;    ///< codebooks searched through all their codewords
    std::uint64_t rememberedSearches = 0;  ///< searches taken from the same frame searched before
};

/// Counts since the process started (those of every call loosely, see LooseCount.h).
MixtureScoringCounts mixtureScoringCounts();

/// How many frames of each model loaded from now on are scored both ways and compared
/// (32 unless set). A benchmark or test sets a large number to compare every frame.
void setMixtureScoringCheckFrames(std::uint64_t frames);

/// Models loaded from now on are scored by the library alone (to measure what the codebook
/// scoring saves).
void setMixtureScoringByLibraryOnly(bool libraryOnly);

}  // namespace kelvora
