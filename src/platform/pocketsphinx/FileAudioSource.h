#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pocketsphinx/AudioSource.h"

namespace kelvora {

/// A sound file (any format libsndfile reads, any rate and channel count) converted to 16 kHz
/// mono on open: channels are averaged, the rate converted with libsamplerate.
class FileAudioSource : public AudioSource {
public:
    enum class Pacing {
        AsFastAsDecoded,  ///< every read returns at once
        Realtime,         ///< reads return when a microphone would have delivered the samples
    };

    explicit FileAudioSource(std::string path, Pacing pacing = Pacing::AsFastAsDecoded);
    /// A source over samples already in memory (16 kHz mono).
    FileAudioSource(std::vector<std::int16_t> samples, std::string name,
                    Pacing pacing = Pacing::AsFastAsDecoded);

    bool open(std::string& error) override;
    Status read(std::int16_t* samples, std::size_t count, std::size_t& got,
                std::string& error) override;
    void close() override {}
    bool isLive() const override { return false; }
    std::string describe() const override { return name_; }

    /// The converted samples (after open()).
    const std::vector<std::int16_t>& samples() const { return samples_; }

    /// Reads a sound file into 16 kHz mono samples. False with `error` when it cannot be read.
    static bool load(const std::string& path, std::vector<std::int16_t>& samples,
                     std::string& error);

private:
    std::string path_;
    std::string name_;
    Pacing pacing_;
    bool loaded_ = false;
    std::vector<std::int16_t> samples_;
    std::size_t position_ = 0;
    std::chrono::steady_clock::time_point startedAt_;
};

}  // namespace kelvora
