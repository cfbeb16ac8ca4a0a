// Telling music from speech on small synthetic signals: a sustained chord against words
// spoken with espeak-ng, alone and over the chord.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/pocketsphinx/PowerSpectrum.h"
#include "platform/pocketsphinx/SoundKind.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

constexpr double kRate = 16000;

std::int16_t clamped(double value) {
    return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

/// A C major chord of rich tones (four harmonics each) at `dbfs` RMS, with a faint hiss.
std::vector<double> chord(double seconds, double dbfs) {
    const double notes[] = {261.63, 329.63, 392.0};
    std::vector<double> out(static_cast<std::size_t>(seconds * kRate));
    std::mt19937 random(7);
    std::normal_distribution<double> hiss(0.0, 1.0);
    double squares = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double value = 0;
        for (const double note : notes) {
            for (int harmonic = 1; harmonic <= 4; ++harmonic) {
                value += std::sin(2 * std::numbers::pi * note * harmonic * t) / harmonic;
            }
        }
        out[i] = value;
        squares += value * value;
    }
    const double gain =
        32768.0 * std::pow(10.0, dbfs / 20) / std::sqrt(squares / static_cast<double>(out.size()));
    for (double& value : out) {
        value = value * gain + 3 * hiss(random);
    }
    return out;
}

double rmsDbfs(const std::vector<std::int16_t>& samples) {
    double squares = 0;
    for (const std::int16_t value : samples) {
        squares += static_cast<double>(value) * value;
    }
    return 10 * std::log10(squares / static_cast<double>(samples.size()) / (32768.0 * 32768.0));
}

/// `background` with `speech` (if any) laid over it from `atSeconds`, the speech scaled to
/// `speechDbfs` RMS.
std::vector<std::int16_t> mixed(const std::vector<double>& background,
                                const std::vector<std::int16_t>& speech, double atSeconds,
                                double speechDbfs) {
    std::vector<double> out = background;
    if (!speech.empty()) {
        const double gain = std::pow(10.0, (speechDbfs - rmsDbfs(speech)) / 20);
        const auto at = static_cast<std::size_t>(atSeconds * kRate);
        out.resize(std::max(out.size(), at + speech.size()));
        for (std::size_t i = 0; i < speech.size(); ++i) {
            out[at + i] += speech[i] * gain;
        }
    }
    std::vector<std::int16_t> samples;
    samples.reserve(out.size());
    for (const double value : out) {
        samples.push_back(clamped(value));
    }
    return samples;
}

/// Frame index of a time in the signal.
std::int64_t frameAt(double seconds) {
    return static_cast<std::int64_t>(seconds * kRate) /
           static_cast<std::int64_t>(SoundKind::kFrameSamples);
}

SoundKind::Measures measured(const std::vector<std::int16_t>& samples, double fromSeconds,
                             double toSeconds) {
    SoundKind kind;
    kind.add(samples.data(), samples.size());
    return kind.measure(frameAt(fromSeconds), frameAt(toSeconds));
}

std::vector<std::int16_t> spoken(const std::string& text) {
    std::vector<std::int16_t> samples;
    std::string error;
    EXPECT_TRUE(synthesize(text, testVoices()[0], samples, error)) << error;
    return samples;
}

TEST(SoundKind, ASustainedChordIsMusicAndWordsAreNot) {
    if (!speechToolsAvailable()) {
        GTEST_SKIP() << "espeak-ng or sox missing";
    }
    const std::vector<std::int16_t> words = spoken("throw grenade and take cover");
    ASSERT_FALSE(words.empty());
    const double wordsSeconds = static_cast<double>(words.size()) / kRate;
    const std::vector<double> quiet = chord(3 + wordsSeconds, -70);
    std::vector<std::int16_t> swelling = mixed(chord(3, -25), {}, 0, 0);
    const std::vector<std::int16_t> louder = mixed(chord(wordsSeconds, -21), {}, 0, 0);
    swelling.insert(swelling.end(), louder.begin(), louder.end());
    // The chord stops half a second before words no louder than it was.
    std::vector<double> stopped = chord(2.5, -20);
    const std::vector<double> after = chord(0.5 + wordsSeconds, -70);
    stopped.insert(stopped.end(), after.begin(), after.end());
    // The stretch after the first three seconds is judged against those before it.
    const struct {
        const char* what;
        std::vector<std::int16_t> samples;
        bool music;
    } cases[] = {
        {"a chord that goes on", mixed(chord(3 + wordsSeconds, -25), {}, 0, 0), true},
        {"a chord swelling by 4 dB", swelling, true},
        {"words in a quiet room", mixed(quiet, words, 3, -20), false},
        {"words 15 dB over the chord", mixed(chord(3 + wordsSeconds, -35), words, 3, -20), false},
        {"words 10 dB over the chord", mixed(chord(3 + wordsSeconds, -30), words, 3, -20), false},
        {"words just after the chord stopped", mixed(stopped, words, 3, -20), false},
    };
    for (const auto& c : cases) {
        const SoundKind::Measures m = measured(c.samples, 3, 3 + wordsSeconds);
        EXPECT_EQ(SoundKind::musicLike(m), c.music)
            << c.what << ": steadiness " << m.steadiness << ", background "
            << m.backgroundSteadiness << ", level " << m.loudDb << " over " << m.backgroundLoudDb;
    }
    // The measure itself, not only the verdict: the chord holds its spectrum, words do not.
    const SoundKind::Measures music = measured(mixed(chord(6, -25), {}, 0, 0), 3, 5);
    const SoundKind::Measures speech = measured(mixed(quiet, words, 3, -20), 3, 3 + wordsSeconds);
    EXPECT_GT(music.steadiness, 0.8);
    EXPECT_LT(speech.steadiness, 0.5);
}

TEST(SoundKind, NothingHeardOrSilenceIsNoMusic) {
    SoundKind kind;
    // Nothing heard yet, an empty or reversed range, a range long forgotten.
    for (const auto& [first, last] :
         {std::pair<std::int64_t, std::int64_t>{0, 100}, {50, 10}, {-500, -1}}) {
        const SoundKind::Measures m = kind.measure(first, last);
        EXPECT_EQ(m.frames, 0) << first << ".." << last;
        EXPECT_FALSE(SoundKind::musicLike(m));
    }
    // Digital silence has no spectrum to hold: nothing steady about it.
    const std::vector<std::int16_t> silence(16000 * 5, 0);
    kind.add(silence.data(), silence.size());
    const SoundKind::Measures m = kind.measure(frameAt(3), frameAt(5) - 1);
    EXPECT_EQ(m.steadiness, 0);
    EXPECT_EQ(m.backgroundSteadiness, 0);
    EXPECT_FALSE(SoundKind::musicLike(m));
    // Frames are counted whatever the block sizes; only what is kept is measured.
    SoundKind chunked;
    const std::vector<std::int16_t> tone = mixed(chord(20, -25), {}, 0, 0);
    std::size_t at = 0;
    for (std::size_t block = 1; at < tone.size(); block = block * 7 % 997 + 1) {
        const std::size_t count = std::min(block, tone.size() - at);
        chunked.add(tone.data() + at, count);
        at += count;
    }
    EXPECT_EQ(chunked.frames(), static_cast<std::int64_t>(tone.size() / SoundKind::kFrameSamples));
    EXPECT_EQ(chunked.measure(0, chunked.frames() - 1).frames,
              static_cast<int>(SoundKind::kHistoryFrames));
    chunked.reset();
    EXPECT_EQ(chunked.frames(), 0);
}

TEST(PowerSpectrum, MatchesTheFourierTransformSumForEveryBin) {
    // Against the transform's own sum, for the smallest size, a middle one and the one in use;
    // noise reaches every bin, a tone between bins and a lone impulse check the edges (bin 0
    // and the last, size / 2, where the halves meet).
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0F, 1.0F);
    for (const std::size_t size : {std::size_t{4}, std::size_t{64}, std::size_t{512}}) {
        std::vector<std::pair<std::string, std::vector<float>>> frames;
        std::vector<float> values(size);
        for (float& value : values) {
            value = noise(random);
        }
        frames.emplace_back("noise", values);
        for (std::size_t n = 0; n < size; ++n) {
            values[n] =
                static_cast<float>(std::cos(2 * std::numbers::pi * 5.3 * static_cast<double>(n) /
                                            static_cast<double>(size)) +
                                   0.25 * (n % 2 == 0 ? 1 : -1));
        }
        frames.emplace_back("tone and the highest frequency", values);
        std::fill(values.begin(), values.end(), 0.0F);
        values[1] = 1;
        frames.emplace_back("impulse", values);

        PowerSpectrum spectrum(size);
        std::vector<float> power(size / 2 + 1);
        for (const auto& [name, frame] : frames) {
            spectrum.compute(frame.data(), power.data());
            for (std::size_t k = 0; k <= size / 2; ++k) {
                double re = 0;
                double im = 0;
                for (std::size_t n = 0; n < size; ++n) {
                    const double angle = -2 * std::numbers::pi * static_cast<double>(k * n) /
                                         static_cast<double>(size);
                    re += frame[n] * std::cos(angle);
                    im += frame[n] * std::sin(angle);
                }
                const double expected = re * re + im * im;
                EXPECT_NEAR(power[k], expected, 1e-4 * (1 + expected))
                    << name << ", size " << size << ", bin " << k;
            }
        }
    }
}

}  // namespace
}  // namespace kelvora::testing
