#include "platform/pocketsphinx/CodebookSearch.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <bit>

namespace kelvora {
namespace {

/// Bit i set where densities[i] >= threshold, for i < kSearchGroup.
std::uint32_t reaching(const float* densities, float threshold) {
#if defined(__SSE2__)
    const __m128 t = _mm_set1_ps(threshold);
    std::uint32_t bits = 0;
    for (int i = 0; i < kSearchGroup; i += 4) {
        const __m128 d = _mm_loadu_ps(densities + i);
        bits |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_cmpge_ps(d, t))) << i;
    }
    return bits;
#else
    std::uint32_t bits = 0;
    for (int i = 0; i < kSearchGroup; ++i) {
        bits |= static_cast<std::uint32_t>(densities[i] >= threshold) << i;
    }
    return bits;
#endif
}

/// The library's insertion of a new codeword into the best `count`: the worst drops out, and
/// the new one goes ahead of any it ties with.
void insertNew(TopCodeword* top, int count, std::int32_t codeword, std::int32_t score) {
    int j = count - 2;
    while (j >= 0 && score >= top[j].score) {
        top[j + 1] = top[j];
        --j;
    }
    top[j + 1] = TopCodeword{codeword, score};
}

}  // namespace

void placeRescored(TopCodeword* top, int rank, std::int32_t score) {
    top[rank].score = score;
    const TopCodeword moved = top[rank];
    int j = rank - 1;
    while (j >= 0 && score > top[j].score) {
        top[j + 1] = top[j];
        --j;
    }
    top[j + 1] = moved;
}

void searchCodebook(TopCodeword* top, int count, const float* densities, int codewords) {
    // The kept codewords first, as the library does; the lowest of them is where the search of
    // the rest starts.
    for (int r = 0; r < count; ++r) {
        placeRescored(top, r, static_cast<std::int32_t>(densities[top[r].codeword]));
    }
    // The library compares each density (a float) with the lowest kept (an integer) and stops
    // at the first dimension below it; a density only falls with every dimension added, so the
    // whole density compared gives the same answer. The lowest kept only rises, so a group of
    // codewords is looked at again only after one went in.
    const TopCodeword& worst = top[count - 1];
    for (int group = 0; group < codewords; group += kSearchGroup) {
        std::uint32_t bits = reaching(densities + group, static_cast<float>(worst.score));
        while (bits != 0) {
            const int lane = std::countr_zero(bits);
            bits &= bits - 1;
            const int k = group + lane;
            bool kept = false;
            for (int r = 0; r < count; ++r) {
                kept = kept || top[r].codeword == k;
            }
            if (!kept) {
                insertNew(top, count, k, static_cast<std::int32_t>(densities[k]));
                bits &= reaching(densities + group, static_cast<float>(worst.score));
            }
        }
    }
}

bool settledWithoutHistory(const TopCodeword* top, int count, const float* densities,
                           int codewords) {
    for (int r = 1; r < count; ++r) {
        if (top[r].score >= top[r - 1].score) {
            return false;
        }
    }
    // Integers a float holds exactly: the threshold below must not round.
    constexpr std::int32_t kExact = 1 << 23;
    const std::int32_t lowest = top[count - 1].score;
    if (lowest <= -kExact || lowest >= kExact) {
        return false;
    }
    // A density truncates to the lowest score or above only if it is above lowest - 1.
    const auto threshold = static_cast<float>(lowest - 1);
    // Few reach it: counted bit by bit (a population count is a library call on a plain
    // x86-64 build).
    int reached = 0;
    for (int group = 0; group < codewords && reached <= count; group += kSearchGroup) {
        for (std::uint32_t bits = reaching(densities + group, threshold); bits != 0;
             bits &= bits - 1) {
            ++reached;
        }
    }
    return reached == count;
}

}  // namespace kelvora
