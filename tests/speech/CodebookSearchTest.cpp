// The library's search of a codebook for its best codewords, and when its outcome cannot depend
// on what the frame before had kept: random densities with the best few close together (many
// truncate to the same integer), each searched from many starts, most of them kept codewords
// from among the best.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "platform/pocketsphinx/CodebookSearch.h"

namespace kelvora {
namespace {

constexpr int kCodewords = 128;

/// Densities for a codebook: most far below, the best few within a few units of each other and
/// of the best, some of them whole numbers.
std::vector<float> randomDensities(std::mt19937& random, float spread) {
    std::uniform_real_distribution<float> far(-200.0F, -100.0F);
    std::uniform_real_distribution<float> near(-50.0F - spread, -50.0F);
    std::vector<float> densities(kCodewords);
    for (float& d : densities) {
        d = far(random);
    }
    std::uniform_int_distribution<int> which(0, kCodewords - 1);
    for (int n = 0; n < 7; ++n) {
        const float d = near(random);
        densities[static_cast<std::size_t>(which(random))] = n % 3 == 0 ? std::round(d) : d;
    }
    return densities;
}

/// `count` distinct codewords as a frame before might have kept them: drawn from the best
/// `pool` by density, or from all.
std::vector<TopCodeword> randomStart(std::mt19937& random, const std::vector<float>& densities,
                                     int count, int pool) {
    std::vector<std::int32_t> order(kCodewords);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return densities[static_cast<std::size_t>(a)] > densities[static_cast<std::size_t>(b)];
    });
    std::shuffle(order.begin(), order.begin() + pool, random);
    std::vector<TopCodeword> top;
    for (int r = 0; r < count; ++r) {
        top.push_back(TopCodeword{order[static_cast<std::size_t>(r)], 0});
    }
    std::shuffle(top.begin(), top.end(), random);
    return top;
}

TEST(CodebookSearchTest, FindsTheBestAndKnowsWhenTheStartCannotMatter) {
    std::mt19937 random(7);
    int settled = 0;
    int unsettled = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int count = trial % 3 == 0 ? 2 : 4;
        const std::vector<float> densities = randomDensities(random, trial % 2 == 0 ? 4.0F : 12.0F);

        std::vector<TopCodeword> first = randomStart(random, densities, count, kCodewords);
        searchCodebook(first.data(), count, densities.data(), kCodewords);

        // The best by integer score, whatever the order of ties.
        std::vector<std::int32_t> scores;
        for (const float d : densities) {
            scores.push_back(static_cast<std::int32_t>(d));
        }
        std::sort(scores.begin(), scores.end(), std::greater<>());
        for (int r = 0; r < count; ++r) {
            ASSERT_EQ(first[static_cast<std::size_t>(r)].score, scores[static_cast<std::size_t>(r)])
                << "trial " << trial;
        }

        const bool unique =
            settledWithoutHistory(first.data(), count, densities.data(), kCodewords);
        (unique ? settled : unsettled) += 1;
        if (!unique) {
            continue;
        }
        for (int start = 0; start < 16; ++start) {
            std::vector<TopCodeword> other =
                randomStart(random, densities, count, start == 0 ? kCodewords : count + 3);
            searchCodebook(other.data(), count, densities.data(), kCodewords);
            ASSERT_EQ(other, first) << "trial " << trial << ", start " << start;
        }
    }
    // Both kinds came up often enough to mean something.
    EXPECT_GT(settled, 300);
    EXPECT_GT(unsettled, 300);
}

}  // namespace
}  // namespace kelvora
