#pragma once

#include <cstdint>

namespace kelvora {

/// One of a codebook's best codewords as the decoder library keeps them for a frame: which
/// codeword, and its density truncated to an integer. Laid out as the library's own.
struct TopCodeword {
    std::int32_t codeword;
    std::int32_t score;

    friend bool operator==(const TopCodeword&, const TopCodeword&) = default;
};

/// Codebooks are searched this many codewords at a time: a codebook's size must be a multiple.
constexpr int kSearchGroup = 16;

/// The library's insertion of the codeword at rank `rank`, re-scored as `score`, among the ranks
/// above it: it moves ahead of those it beats, and stays behind those it ties with.
void placeRescored(TopCodeword* top, int rank, std::int32_t score);

/// The library's full search of one codebook for a frame, given all `codewords` densities:
/// the `count` codewords kept from the frame before are re-scored and sorted first, then each
/// other codeword, in order, whose density reaches the lowest kept goes in ahead of any it ties
/// with, the lowest dropping out. `top` ends as the library's own would, ties and all.
void searchCodebook(TopCodeword* top, int count, const float* densities, int codewords);

/// Whether the best `count` codewords a full search found are the only ones it could have
/// found, whatever the frame before had kept: their integer scores all differ, and no other
/// codeword's density comes within one of the lowest of them. Then every codeword among the
/// best reaches the lowest kept at its turn, whatever was kept, and none of them can be pushed
/// out, so searchCodebook ends with exactly these, in this order, from any start. Where scores
/// tie, the start decides.
bool settledWithoutHistory(const TopCodeword* top, int count, const float* densities,
                           int codewords);

}  // namespace kelvora
