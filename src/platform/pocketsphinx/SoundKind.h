#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/pocketsphinx/PowerSpectrum.h"

namespace kelvora {

/// What kind of sound a stretch of audio is, as far as it matters for listening to commands:
/// music holds its notes and its spectrum from one tenth of a second to the next, speech
/// changes its sounds several times a second. Fed every 10 ms block the decoder hears (16 kHz
/// mono); keeps a few seconds of per-frame measures and judges a stretch of them (an
/// utterance) together with the background heard just before it.
class SoundKind {
public:
    static constexpr std::size_t kFrameSamples = 160;  ///< 10 ms at 16 kHz
    /// Frames kept: the longest utterance and the background before it.
    static constexpr std::size_t kHistoryFrames = 1600;
    /// Background measured before an utterance.
    static constexpr std::int64_t kBackgroundFrames = 300;

    struct Measures {
        /// How alike the fine spectrum stays over 250 ms (correlation of log spectra, 0..1
        /// roughly): sustained notes and chords score high, speech low.
        double steadiness = 0;
        /// The same over the background before the utterance (0 without one).
        double backgroundSteadiness = 0;
        /// Level (dBFS) of the utterance's louder frames (its 90th percentile), and the median
        /// of the background's frames before it (-120 without background).
        double loudDb = -120;
        double backgroundDb = -120;
        /// The background's louder frames (its 90th percentile), as loudDb is measured.
        double backgroundLoudDb = -120;
        /// Median level of the background's last kRecentFrames, just before the utterance.
        double recentDb = -120;
        int frames = 0;
        int backgroundFrames = 0;
    };

    SoundKind();

    /// Hears samples; a frame is measured every 10 ms.
    void add(const std::int16_t* samples, std::size_t count);
    /// Frames measured so far (the index the next frame will get).
    std::int64_t frames() const { return frames_; }
    /// Measures frames [first, last] (clamped to what is kept) and the background before them.
    Measures measure(std::int64_t first, std::int64_t last) const;
    /// Frames [first, last] were someone speaking (a command recognised): they are no
    /// background for what follows (the next command of a chain).
    void markSpeech(std::int64_t first, std::int64_t last);
    /// Forgets everything heard.
    void reset();

    /// Music rather than someone speaking to the microphone: sound that held its spectrum as
    /// music does was playing before the utterance (and still is, or the utterance holds its
    /// spectrum too), and the utterance's louder parts rise no more than kRiseOverMusicDb above
    /// that music's louder parts. A command said over music is
    /// said to be heard over it; the music's own swells, beats and new phrases are not louder
    /// than the music.
    static bool musicLike(const Measures& measures);
    /// A background that held its spectrum this well over kBackgroundFrames is music (or a
    /// steady tonal noise); speech, a fan's hiss and quiet rooms stay well below.
    static constexpr double kSteadyBackground = 0.4;
    static constexpr double kRiseOverMusicDb = 6;
    /// The music still plays as the utterance begins: the background's last kRecentFrames lie
    /// no more than this below its median. Music that stopped just before a command is no
    /// measure for it, unless the sound after the pause holds its spectrum this well itself
    /// (music resuming; speech stays below).
    static constexpr double kStillPlayingDb = 10;
    static constexpr std::size_t kRecentFrames = 30;
    static constexpr double kSteadySound = 0.5;
    /// Frames of background needed to judge it (a fresh engine has heard none).
    static constexpr int kLeastBackgroundFrames = 100;

private:
    static constexpr std::size_t kFftSize = 512;
    static constexpr std::size_t kWindowSamples = 400;
    /// FFT bins kept for the fine spectrum: 94 Hz to 4 kHz.
    static constexpr std::size_t kFirstBin = 3;
    static constexpr std::size_t kBins = 126;
    static constexpr int kLag = 25;

    struct Frame {
        float levelDb = -120;
        std::array<float, kBins> spectrum{};  ///< log power, mean removed, unit length
        bool flat = true;                     ///< no spectrum to speak of (silence)
        bool speech = false;                  ///< part of a recognised command
    };
    void analyse();

    std::vector<float> window_;
    std::vector<float> hann_;
    std::vector<std::int16_t> pending_;
    PowerSpectrum spectrum_;
    /// Reused for each frame: the windowed samples, padded to kFftSize with zeros that nothing
    /// writes over, and their power.
    std::array<float, kFftSize> frameBuffer_{};
    std::array<float, kFftSize / 2 + 1> powerBuffer_{};
    std::deque<Frame> history_;
    std::int64_t frames_ = 0;
};

}  // namespace kelvora
