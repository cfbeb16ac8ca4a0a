#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/EngineDialogs.h"

namespace kelvora {

/// Samples at or beyond this magnitude count as clipped (the level at which the speech engine
/// reports a phrase as too loud).
inline constexpr std::int16_t kClipSampleLevel = 32700;
/// The floor of every level figure: digital silence.
inline constexpr double kSilenceDbfs = -120;

/// The level of `count` 16-bit samples.
AudioLevel measureLevel(const std::int16_t* samples, std::size_t count);
/// The RMS level of the sound in `count` samples, less any DC offset of the microphone (which
/// is no sound), in dBFS; kSilenceDbfs for none.
double soundLevelDbfs(const std::int16_t* samples, std::size_t count);
/// The level that `share` of `levels` (dBFS) lie at or below (0.5: the median); kSilenceDbfs
/// for none.
float levelPercentile(std::vector<float> levels, double share);

/// Gathers the levels of one step of the microphone check (10 ms blocks or so, as the meter
/// receives them).
class LevelStatistics {
public:
    void add(const AudioLevel& block, std::size_t samples);
    /// The noise floor: the median block RMS (a cough or a door does not raise it).
    double medianRmsDbfs() const;
    /// The speech level: the block RMS that 10 % of the blocks reach (the voiced part of a
    /// sentence, without the pauses between its words).
    double loudRmsDbfs() const;
    double peakDbfs() const { return peak_; }
    /// Share of the samples that were in a clipped block.
    double clippedShare() const;
    std::size_t blocks() const { return rms_.size(); }

private:
    double quantile(double q) const;
    std::vector<double> rms_;
    double peak_ = kSilenceDbfs;
    std::size_t samples_ = 0;
    std::size_t clippedSamples_ = 0;
};

/// What the two-step check says of a microphone.
enum class MicVerdict { Silent, TooQuiet, Clipping, NoisyRoom, Good };

struct MicCheckResult {
    double noiseDbfs = kSilenceDbfs;
    double speechDbfs = kSilenceDbfs;
    double snrDb = 0;
    MicVerdict verdict = MicVerdict::Silent;
    std::string advice;  ///< plain words for the user
};

/// The limits the check judges by; the defaults follow the speech engine's own (its too-quiet
/// and clipping interference).
struct MicCheckLimits {
    double silentBelowDbfs = -90;  ///< a source whose loudest speech is below this is silent
    double tooQuietDbfs = -35;     ///< speech below this is too quiet for the engine
    double clippedShare = 0.002;   ///< this share of clipped speech or more is clipping
    double noisySnrDb = 15;        ///< speech less than this above the noise floor: noisy room
};

/// Judges a microphone from its noise floor (`quiet`: the user stayed quiet) and its speech
/// (`speech`: the user said the sample sentence).
MicCheckResult judgeMicrophone(const LevelStatistics& quiet, const LevelStatistics& speech,
                               const MicCheckLimits& limits = {});

}  // namespace kelvora
