#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pocketsphinx/AudioSource.h"

struct sf_private_tag;
struct SRC_STATE_tag;

namespace kelvora {

/// A sound file (any format libsndfile reads, any rate and channel count) converted to 16 kHz
/// mono as it is read: channels are averaged, the rate converted with libsamplerate. The file
/// is read a block at a time, so an hour of audio costs no more memory than a second.
class FileAudioSource : public AudioSource {
public:
    enum class Pacing {
        AsFastAsDecoded,  ///< every read returns at once
        Realtime,         ///< reads return when a microphone would have delivered the samples
    };

    /// Files recorded at a lower rate (telephone band) are refused.
    static constexpr int kLowestRate = 16000;

    explicit FileAudioSource(std::string path, Pacing pacing = Pacing::AsFastAsDecoded);
    /// A source over samples already in memory (16 kHz mono).
    FileAudioSource(std::vector<std::int16_t> samples, std::string name,
                    Pacing pacing = Pacing::AsFastAsDecoded);
    ~FileAudioSource() override;
    FileAudioSource(const FileAudioSource&) = delete;
    FileAudioSource& operator=(const FileAudioSource&) = delete;

    /// Opens the file (again: from its start). False with `error` when it cannot be read or
    /// holds no usable audio (no channels, a rate below kLowestRate).
    bool open(std::string& error) override;
    /// Fewer than `count` samples only at the end of the file; a file that turns out to be
    /// damaged part-way ends there, with `error` saying so.
    Status read(std::int16_t* samples, std::size_t count, std::size_t& got,
                std::string& error) override;
    void close() override;
    bool isLive() const override { return false; }
    std::string describe() const override { return name_; }

    /// The file's own rate and channel count (after open(); 16000 and 1 for samples in memory).
    int fileRate() const { return fileRate_; }
    int fileChannels() const { return fileChannels_; }

    /// Reads a whole sound file into 16 kHz mono samples. False with `error` when it cannot be
    /// read.
    static bool load(const std::string& path, std::vector<std::int16_t>& samples,
                     std::string& error);

private:
    /// Converts the next block of the file into ready_; false at its end or on an error.
    bool convertMore(std::string& error);

    std::string path_;
    std::string name_;
    Pacing pacing_;
    bool inMemory_ = false;
    std::vector<std::int16_t> memory_;
    std::size_t memoryPosition_ = 0;

    sf_private_tag* file_ = nullptr;
    SRC_STATE_tag* converter_ = nullptr;
    int fileRate_ = kSampleRate;
    int fileChannels_ = 1;
    bool fileEnded_ = false;
    bool converterDrained_ = false;
    std::vector<float> interleaved_;
    std::vector<float> mono_;
    std::vector<float> converted_;
    /// Converted samples not handed out yet, from readyFrom_ on.
    std::vector<std::int16_t> ready_;
    std::size_t readyFrom_ = 0;

    std::int64_t delivered_ = 0;
    std::chrono::steady_clock::time_point startedAt_;
};

}  // namespace kelvora
