// The microphone check's levels and advice, on synthetic signals of known level.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "speech/MicCheck.h"

namespace kelvora {
namespace {

// Synthesizes 16-bit samples of known RMS, measures them block by block and compares the levels
// and the verdict with what the signal was built to give. noise makes the room, speech lays tone
// bursts over it, and statisticsOf turns either into the statistics that judgeMicrophone weighs
// against each other. Seeds are fixed, so the random samples do not vary between runs of the same
// build.
constexpr std::size_t kBlock = 160;  // 10 ms at 16 kHz

double amplitudeOf(double dbfs) {
    // Inverse of the dBFS formula: 0 gives 32768, -20 gives 3276.8.
    return 32768.0 * std::pow(10.0, dbfs / 20.0);
}

/// White noise of RMS `dbfs` (none below -119).
std::vector<std::int16_t> noise(double seconds, double dbfs, unsigned seed) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    if (dbfs < -119) {
        return samples;
    }
    std::mt19937 random(seed);
    // For noise with zero mean the standard deviation is the RMS, so the requested level goes in
    // directly.
    std::normal_distribution<double> gauss(0, amplitudeOf(dbfs));
    for (auto& sample : samples) {
        // Converting an out-of-range double to int16_t is undefined, and loud noise does get
        // there: at -10 dBFS full scale is only about 3.2 standard deviations away.
        sample = static_cast<std::int16_t>(std::clamp(gauss(random), -32768.0, 32767.0));
    }
    return samples;
}

/// Noise with "speech" over it: 300 ms bursts of a 220 Hz tone (RMS `speechDbfs`, clipped at
/// full scale) with 200 ms pauses.
std::vector<std::int16_t> speech(double seconds, double speechDbfs, double noiseDbfs) {
    std::vector<std::int16_t> samples = noise(seconds, noiseDbfs, 7);
    // A sine's peak is its RMS times the square root of 2. At 0 dBFS that is about 46341, beyond
    // full scale, which is how the clipping case gets its flattened tops.
    const double peak = amplitudeOf(speechDbfs) * std::sqrt(2.0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // 8000 samples are 500 ms, of which the first 4800 (300 ms) carry the tone.
        if (i % 8000 < 4800) {
            const double value =
                samples[i] + peak * std::sin(2 * 3.14159265358979 * 220 * i / 16000.0);
            samples[i] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
        }
    }
    return samples;
}

LevelStatistics statisticsOf(const std::vector<std::int16_t>& samples) {
    LevelStatistics statistics;
    // Only whole blocks count; a shorter remainder at the end is dropped.
    for (std::size_t at = 0; at + kBlock <= samples.size(); at += kBlock) {
        statistics.add(measureLevel(samples.data() + at, kBlock), kBlock);
    }
    return statistics;
}

TEST(MicCheck, LevelOfKnownSignals) {
    const std::vector<std::int16_t> silence(kBlock, 0);
    const AudioLevel quiet = measureLevel(silence.data(), silence.size());
    EXPECT_EQ(quiet.peakDbfs, kSilenceDbfs);
    EXPECT_EQ(quiet.rmsDbfs, kSilenceDbfs);
    EXPECT_FALSE(quiet.clipped);

    std::vector<std::int16_t> square(kBlock);
    for (std::size_t i = 0; i < square.size(); ++i) {
        square[i] = static_cast<std::int16_t>(i % 2 == 0 ? 16384 : -16384);
    }
    const AudioLevel half = measureLevel(square.data(), square.size());
    // Every sample has magnitude 16384, so peak and RMS agree: 20 * log10(0.5) = -6.02.
    EXPECT_NEAR(half.peakDbfs, -6.02, 0.01);
    EXPECT_NEAR(half.rmsDbfs, -6.02, 0.01);
    EXPECT_FALSE(half.clipped);

    // A single sample is enough to set the flag. The limit itself counts as clipped, one step
    // below it does not.
    square[17] = -32768;
    EXPECT_TRUE(measureLevel(square.data(), square.size()).clipped);
    square[17] = kClipSampleLevel;
    EXPECT_TRUE(measureLevel(square.data(), square.size()).clipped);
    square[17] = kClipSampleLevel - 1;
    EXPECT_FALSE(measureLevel(square.data(), square.size()).clipped);
}

TEST(MicCheck, NoiseFloorIgnoresAShortLoudSoundAndSpeechLevelIgnoresPauses) {
    std::vector<std::int16_t> room = noise(2.0, -60, 1);
    const std::vector<std::int16_t> bang = noise(0.2, -10, 2);
    // The bang covers 20 of the 200 blocks, too few to move the median, though it would lift an
    // average over the whole signal to about -20 dBFS.
    std::copy(bang.begin(), bang.end(), room.begin() + 8000);
    EXPECT_NEAR(statisticsOf(room).medianRmsDbfs(), -60, 1.5);
    // The tone's bursts fill 60 % of the time; the level is theirs, not the average.
    EXPECT_NEAR(statisticsOf(speech(3.0, -20, -60)).loudRmsDbfs(), -20, 1.5);
}

TEST(MicCheck, AdviceForQuietLoudClippedNoisyAndSilentInputs) {
    const struct {
        const char* what;
        double noiseDbfs;
        double speechDbfs;
        MicVerdict verdict;
        const char* says;
    } cases[] = {
        {"good headset", -65, -20, MicVerdict::Good, "Good"},
        {"good but near the quiet limit", -70, -33, MicVerdict::Good, "Good"},
        {"too quiet", -70, -45, MicVerdict::TooQuiet, "too quiet"},
        {"too quiet and noisy: quiet comes first", -50, -45, MicVerdict::TooQuiet, "too quiet"},
        {"loud and clipping", -60, 0, MicVerdict::Clipping, "clipping"},
        {"noisy room", -32, -22, MicVerdict::NoisyRoom, "noisy"},
        {"noisy room at the limit", -35, -21, MicVerdict::NoisyRoom, "noisy"},
        {"silent source", -130, -130, MicVerdict::Silent, "silence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The room's statistics go first, the speech's second.
        const MicCheckResult result =
            judgeMicrophone(statisticsOf(noise(1.5, c.noiseDbfs, 3)),
                            statisticsOf(speech(3.0, c.speechDbfs, c.noiseDbfs)));
        EXPECT_EQ(result.verdict, c.verdict) << result.advice;
        EXPECT_NE(result.advice.find(c.says), std::string::npos) << result.advice;
        // Silence has no meaningful ratio, and clamping leaves the clipped tone's real RMS below
        // its nominal level.
        if (c.verdict != MicVerdict::Silent && c.verdict != MicVerdict::Clipping) {
            // The tolerance has to cover noise adding to the tone: -45 over -50 dBFS measures
            // about 1.2 dB above the tone alone.
            EXPECT_NEAR(result.snrDb, c.speechDbfs - c.noiseDbfs, 2.5);
        }
    }
}

TEST(MicCheck, NoMeasurementAtAllIsSilence) {
    // Statistics that never received a block must still give a verdict.
    const MicCheckResult result = judgeMicrophone(LevelStatistics{}, LevelStatistics{});
    EXPECT_EQ(result.verdict, MicVerdict::Silent);
}

}  // namespace
}  // namespace kelvora
