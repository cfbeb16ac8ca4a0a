/*
 * Turns 16-bit samples into levels in dBFS and judges a microphone by them. Blocks measured as
 * AudioLevel values are gathered in two LevelStatistics, one for the quiet step and one for the
 * speech step, and judgeMicrophone() compares figures taken from both. Empty input gives the
 * silence floor or a share of 0 in the statistics, so judging needs no special case for it.
 */
#include "speech/MicCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelvora {

namespace {

// Full scale is 32768, so 16384 gives about -6 dB. Zero is caught first because its logarithm is
// minus infinity; the maximum holds tiny fractions at the floor.
double toDbfs(double amplitude) {
    return amplitude <= 0 ? kSilenceDbfs
                          : std::max(kSilenceDbfs, 20.0 * std::log10(amplitude / 32768.0));
}

std::string decibels(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f dB", value);
    return text;
}

}  // namespace

AudioLevel measureLevel(const std::int16_t* samples, std::size_t count) {
    AudioLevel level;
    if (count == 0) {
        return level;
    }
    int peak = 0;
    double energy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int magnitude = std::abs(static_cast<int>(samples[i]));
        peak = std::max(peak, magnitude);
        // Squares are summed as double: two full-scale samples would already overflow a 32-bit
        // int.
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    level.peakDbfs = toDbfs(peak);
    level.rmsDbfs = toDbfs(std::sqrt(energy / static_cast<double>(count)));
    level.clipped = peak >= kClipSampleLevel;
    return level;
}

double soundLevelDbfs(const std::int16_t* samples, std::size_t count) {
    if (count == 0) {
        return kSilenceDbfs;
    }
    double sum = 0;
    double energy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double value = samples[i];
        sum += value;
        energy += value * value;
    }
    const double n = static_cast<double>(count);
    // The mean square less the square of the mean removes a constant offset: samples 1100 and 900
    // give 1010000 - 1000000 = 10000, so an RMS of 100. Rounding can push the difference just
    // below zero, where the square root would be NaN.
    return toDbfs(std::sqrt(std::max(0.0, energy / n - (sum / n) * (sum / n))));
}

float levelPercentile(std::vector<float> levels, double share) {
    if (levels.empty()) {
        return static_cast<float>(kSilenceDbfs);
    }
    // `share` must lie from 0 to 1 to stay inside the vector. The index is cut, not rounded: ten
    // levels at 0.5 give 4.5, so index 4, the fifth lowest.
    const auto at = static_cast<std::size_t>(share * static_cast<double>(levels.size() - 1));
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(at),
                     levels.end());
    return levels[at];
}

void LevelStatistics::add(const AudioLevel& block, std::size_t samples) {
    rms_.push_back(block.rmsDbfs);
    peak_ = std::max(peak_, block.peakDbfs);
    samples_ += samples;
    // One clipped sample marks its block, and the block's full length is counted, so
    // clippedShare() depends on the block size.
    if (block.clipped) {
        clippedSamples_ += samples;
    }
}

double LevelStatistics::quantile(double q) const {
    if (rms_.empty()) {
        return kSilenceDbfs;
    }
    // Works on a copy, since nth_element reorders its input. The index is rounded here, unlike in
    // levelPercentile(): ten blocks at 0.5 give 4.5, so index 5.
    std::vector<double> sorted = rms_;
    const auto at = sorted.begin() + static_cast<std::ptrdiff_t>(
                                         std::lround(q * static_cast<double>(sorted.size() - 1)));
    std::nth_element(sorted.begin(), at, sorted.end());
    return *at;
}

double LevelStatistics::medianRmsDbfs() const {
    return quantile(0.5);
}

double LevelStatistics::loudRmsDbfs() const {
    return quantile(0.9);
}

double LevelStatistics::clippedShare() const {
    return samples_ == 0 ? 0 : static_cast<double>(clippedSamples_) / static_cast<double>(samples_);
}

MicCheckResult judgeMicrophone(const LevelStatistics& quiet, const LevelStatistics& speech,
                               const MicCheckLimits& limits) {
    MicCheckResult result;
    result.noiseDbfs = quiet.medianRmsDbfs();
    result.speechDbfs = speech.loudRmsDbfs();
    result.snrDb = result.speechDbfs - result.noiseDbfs;
    // The order of the tests decides when several apply. Silence needs both steps below the limit,
    // and holds when both are empty. With the default limits, noise at -60 and speech at -40 give
    // 20 dB of distance, yet the verdict is TooQuiet because level is tested before noise.
    if (speech.peakDbfs() < limits.silentBelowDbfs && quiet.peakDbfs() < limits.silentBelowDbfs) {
        result.verdict = MicVerdict::Silent;
        result.advice =
            "The microphone delivers silence: it may be muted, switched off, or the wrong "
            "source. Check its mute switch and the input volume, or choose another source.";
    } else if (speech.clippedShare() >= limits.clippedShare) {
        result.verdict = MicVerdict::Clipping;
        result.advice =
            "Your speech is clipping (too loud for the input): turn the input volume "
            "down or move the microphone further from your mouth.";
    } else if (result.speechDbfs < limits.tooQuietDbfs) {
        result.verdict = MicVerdict::TooQuiet;
        result.advice = "Your speech is too quiet (" + decibels(result.speechDbfs) +
                        " below full scale): turn the input volume up or move the microphone "
                        "closer to your mouth.";
    } else if (result.snrDb < limits.noisySnrDb) {
        result.verdict = MicVerdict::NoisyRoom;
        result.advice = "The room is noisy: your speech is only " + decibels(result.snrDb) +
                        " above the background. Reduce the noise, or use a headset microphone "
                        "close to your mouth.";
    } else {
        result.verdict = MicVerdict::Good;
        result.advice = "Good: your speech is " + decibels(result.snrDb) +
                        " above the background, at a level the engine hears well.";
    }
    return result;
}

}  // namespace kelvora
