// The phone language model's scores given from memory must be the library's own: through a phone
// loop hearing speech, and after the model is weighted again.

#include <gtest/gtest.h>

#include <pocketsphinx.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "SpeechTestSupport.h"
#include "platform/pocketsphinx/NgramScoreMemory.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

// Compares language model scores given from memory with the library's, first through whole decoder
// runs and then by asking for single scores. The switches and counters belong to no decoder or
// model, so the tests put the switches back and measure counters as differences. The function
// below hears the samples with a new decoder each time, so nothing a decoder learned carries over
// between the two runs.
std::string hearPhones(const std::vector<std::int16_t>& samples) {
    ps_decoder_t* decoder = newTestDecoder({"-allphone_ci", "yes"}, [](ps_decoder_t* d) {
        return ps_set_allphone_file(d, "phones", testConfig().phoneModelPath.c_str()) >= 0 &&
               ps_set_search(d, "phones") >= 0;
    });
    if (decoder == nullptr) {
        // Two failed runs would compare equal, but the counters would then stand still and the
        // last check of the test would fail.
        return "no decoder";
    }
    std::string heard = hearUtterance(decoder, samples);
    ps_free(decoder);
    return heard;
}

TEST(NgramScoreMemoryTest, PhoneLoopHearsAsWithTheLibraryAlone) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    SpeechClip clip;
    std::string error;
    ASSERT_TRUE(makeClip({"fire at will"}, testVoices().front(), {}, clip, error)) << error;

    // With the largest possible count, no remembered score in this run goes unchecked.
    setNgramScoreCheckCount(std::numeric_limits<std::uint64_t>::max());
    const NgramScoreCounts before = ngramScoreCounts();
    const std::string remembered = hearPhones(clip.samples);
    // Read before the second run, so that only the first one is counted.
    const NgramScoreCounts after = ngramScoreCounts();
    setNgramScoreCheckCount(256);
    setNgramScoresByLibraryOnly(true);
    const std::string library = hearPhones(clip.samples);
    setNgramScoresByLibraryOnly(false);

    EXPECT_EQ(remembered, library);
    EXPECT_EQ(after.mismatches, before.mismatches);
    // Every score given from memory was also asked of the library, and most were.
    EXPECT_EQ(after.checked - before.checked, after.remembered - before.remembered);
    // More than ten scores from memory for each one looked up, which shows that the memory was
    // really in use.
    EXPECT_GT(after.remembered - before.remembered, 10 * (after.lookedUp - before.lookedUp));
}

TEST(NgramScoreMemoryTest, AModelWeightedAgainIsScoredAfresh) {
    logmath_t* logMath = logmath_init(1.0001, 0, 0);
    ngram_model_t* model =
        ngram_model_read(nullptr, testConfig().phoneModelPath.c_str(), NGRAM_AUTO, logMath);
    ASSERT_NE(model, nullptr);
    const std::int32_t aa = ngram_wid(model, "AA");
    const std::int32_t b = ngram_wid(model, "B");
    const std::int32_t k = ngram_wid(model, "K");
    ASSERT_GE(aa, 0);
    const auto scores = [&] {
        std::int32_t used = 0;
        // Braces evaluate their elements from left to right, so each `used` is read after the call
        // that sets it. Function arguments would give no such order.
        std::vector<std::int32_t> all{ngram_tg_score(model, k, aa, b, &used), used,
                                      ngram_bg_score(model, aa, b, &used), used};
        return all;
    };
    const std::vector<std::int32_t> first = scores();
    EXPECT_EQ(scores(), first);  // the second time from memory

    // Two weights in turn, so that scores remembered under the first weight, not just the
    // unweighted ones, would also be caught if they survived.
    for (const float weight : {2.0F, 9.5F}) {
        ngram_model_apply_weights(model, weight, 0.7F);
        // Asked before the switch to the library alone, so this is the answer the memory gives
        // right after the change.
        const std::vector<std::int32_t> remembered = scores();
        setNgramScoresByLibraryOnly(true);
        const std::vector<std::int32_t> library = scores();
        setNgramScoresByLibraryOnly(false);
        EXPECT_EQ(remembered, library) << "weight " << weight;
        // If the weight left the score as it was, a stale one would pass the comparison above
        // unnoticed.
        EXPECT_NE(remembered[0], first[0]) << "weight " << weight;
    }
    ngram_model_free(model);
    logmath_free(logMath);
}

}  // namespace
}  // namespace kelvora::testing
