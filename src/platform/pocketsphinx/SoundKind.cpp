/*
 * Turns 16 kHz samples into one level and one normalised log spectrum per 10 ms frame, then judges
 * from a stretch of frames whether it is music. Samples collect until a frame is full, and its
 * analysis joins a bounded history addressed by running frame number. Measuring compares a stretch
 * with the background before it, and the verdict needs only those measures. Recognised speech must
 * be marked before the next stretch is measured, or it counts as background.
 */
#include "platform/pocketsphinx/SoundKind.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "speech/MicCheck.h"

namespace kelvora {

SoundKind::SoundKind() : hann_(kWindowSamples), spectrum_(kFftSize) {
    for (std::size_t i = 0; i < kWindowSamples; ++i) {
        hann_[i] = 0.5F - 0.5F * std::cos(2.0F * std::numbers::pi_v<float> * static_cast<float>(i) /
                                          static_cast<float>(kWindowSamples - 1));
    }
    window_.assign(kWindowSamples, 0);
}

// Frame numbering restarts at 0, so frame numbers obtained before this call no longer apply.
void SoundKind::reset() {
    window_.assign(kWindowSamples, 0);
    pending_.clear();
    history_.clear();
    frames_ = 0;
}

void SoundKind::add(const std::int16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        pending_.push_back(samples[i]);
        if (pending_.size() == kFrameSamples) {
            analyse();
            pending_.clear();
        }
    }
}

void SoundKind::analyse() {
    Frame frame;
    frame.levelDb = static_cast<float>(soundLevelDbfs(pending_.data(), pending_.size()));

    // The window always holds 400 samples: 240 old ones and the 160 new. After a reset the first
    // two frames therefore still contain 240 and 80 zeros.
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(kFrameSamples));
    for (const std::int16_t sample : pending_) {
        window_.push_back(static_cast<float>(sample) / 32768.0F);
    }
    float mean = 0;
    for (const float value : window_) {
        mean += value;
    }
    mean /= static_cast<float>(window_.size());
    // The audio loop calls this every 10 ms: the buffers are kept, not made again each time.
    for (std::size_t i = 0; i < kWindowSamples; ++i) {
        frameBuffer_[i] = (window_[i] - mean) * hann_[i];
    }
    spectrum_.compute(frameBuffer_.data(), powerBuffer_.data());
    float average = 0;
    for (std::size_t b = 0; b < kBins; ++b) {
        const float bin = powerBuffer_[kFirstBin + b];
        // The small addend keeps an empty bin from giving minus infinity, which would spoil the
        // average and every bin after it.
        frame.spectrum[b] = std::log10(bin + 1e-10F);
        average += frame.spectrum[b];
    }
    average /= static_cast<float>(kBins);
    float length = 0;
    for (float& value : frame.spectrum) {
        value -= average;
        length += value * value;
    }
    length = std::sqrt(length);
    // Digital silence or a hum below hearing has no spectrum to compare.
    frame.flat = length < 1e-3F || frame.levelDb < -90;
    // With the mean removed and the length 1, the dot product of two frames is their correlation,
    // whatever their loudness. A flat frame stays unscaled, which also avoids dividing by zero.
    if (!frame.flat) {
        for (float& value : frame.spectrum) {
            value /= length;
        }
    }
    history_.push_back(frame);
    if (history_.size() > kHistoryFrames) {
        history_.pop_front();
    }
    ++frames_;
}

void SoundKind::markSpeech(std::int64_t first, std::int64_t last) {
    // The frame number of history_[0]: with 2000 frames measured and 1600 kept it is 400, and
    // older frames can no longer be marked.
    const std::int64_t oldest = frames_ - static_cast<std::int64_t>(history_.size());
    for (std::int64_t t = std::max(first, oldest); t <= std::min(last, frames_ - 1); ++t) {
        history_[static_cast<std::size_t>(t - oldest)].speech = true;
    }
}

SoundKind::Measures SoundKind::measure(std::int64_t first, std::int64_t last) const {
    Measures measures;
    const std::int64_t oldest = frames_ - static_cast<std::int64_t>(history_.size());
    first = std::max(first, oldest);
    last = std::min(last, frames_ - 1);
    // Nothing kept in the range: the default measures have frames at 0, which musicLike() rejects.
    if (last < first) {
        return measures;
    }
    auto at = [&](std::int64_t frame) -> const Frame& {
        return history_[static_cast<std::size_t>(frame - oldest)];
    };
    auto steadiness = [&](std::int64_t from, std::int64_t to) {
        double total = 0;
        int pairs = 0;
        // Pairs lie 25 frames apart, so a stretch of 25 frames or fewer has none and scores 0.
        for (std::int64_t t = from; t + kLag <= to; ++t) {
            const Frame& a = at(t);
            const Frame& b = at(t + kLag);
            if (a.flat || b.flat || a.speech || b.speech) {
                continue;
            }
            double dot = 0;
            for (std::size_t i = 0; i < kBins; ++i) {
                dot += static_cast<double>(a.spectrum[i]) * b.spectrum[i];
            }
            total += dot;
            ++pairs;
        }
        return pairs > 0 ? total / pairs : 0.0;
    };
    auto levels = [&](std::int64_t from, std::int64_t to) {
        std::vector<float> values;
        for (std::int64_t t = from; t <= to; ++t) {
            if (!at(t).speech) {
                values.push_back(at(t).levelDb);
            }
        }
        return values;
    };

    measures.frames = static_cast<int>(last - first + 1);
    measures.steadiness = steadiness(first, last);
    measures.loudDb = levelPercentile(levels(first, last), 0.9);

    // For first = 500 and oldest = 0 the background is frames 200 to 499; for first = 120 only the
    // 120 frames before it exist.
    const std::int64_t backgroundFirst = std::max(oldest, first - kBackgroundFrames);
    if (backgroundFirst < first) {
        measures.backgroundSteadiness = steadiness(backgroundFirst, first - 1);
        const std::vector<float> background = levels(backgroundFirst, first - 1);
        measures.backgroundFrames = static_cast<int>(background.size());
        measures.backgroundDb = levelPercentile(background, 0.5);
        measures.backgroundLoudDb = levelPercentile(background, 0.9);
        // Counted after speech frames are dropped, so these may reach further back than 30 frames;
        // the minimum keeps the iterator within a short background.
        const auto recent =
            static_cast<std::ptrdiff_t>(std::min<std::size_t>(background.size(), kRecentFrames));
        measures.recentDb =
            levelPercentile(std::vector<float>(background.end() - recent, background.end()), 0.5);
    }
    return measures;
}

bool SoundKind::musicLike(const Measures& measures) {
    if (measures.frames == 0 || measures.backgroundFrames < kLeastBackgroundFrames ||
        measures.backgroundSteadiness < kSteadyBackground ||
        measures.loudDb - measures.backgroundLoudDb >= kRiseOverMusicDb) {
        return false;
    }
    // Music that fell silent just before may have stopped for someone to speak, or only paused
    // between two phrases: then the sound itself must hold its spectrum as music does.
    const bool stillPlaying = measures.recentDb >= measures.backgroundDb - kStillPlayingDb;
    return stillPlaying || measures.steadiness >= kSteadySound;
}

}  // namespace kelvora
