/*
 * Delivers a sound file, or samples already in memory, as 16 kHz mono blocks. For a file, read()
 * calls convertMore() until enough samples wait in ready_, and each call decodes a block, averages
 * its channels and changes its rate if needed. Samples in memory skip all of that and are copied
 * straight out. Both ways share the count of delivered samples, from which real-time pacing works
 * out when a read may return. open() has to come before read(), and calling it again starts over.
 */
#include "platform/pocketsphinx/FileAudioSource.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace kelvora {

namespace {

/// Frames of the file read and converted at a time (a quarter second at 16 kHz).
constexpr sf_count_t kBlockFrames = 4096;

// Full scale 1.0 becomes 32767 and -1.0 becomes -32767. Decoded or resampled audio can overshoot:
// 1.2 scales to 39320 and is clamped to 32767, where a bare cast could not hold it.
std::int16_t toSample(float value) {
    const float scaled = std::round(value * 32767.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

// name_ copies path_, not the moved-from parameter; this relies on path_ being declared before
// name_.
FileAudioSource::FileAudioSource(std::string path, Pacing pacing)
    : path_(std::move(path)), name_(path_), pacing_(pacing) {}

FileAudioSource::FileAudioSource(std::vector<std::int16_t> samples, std::string name, Pacing pacing)
    : name_(std::move(name)), pacing_(pacing), inMemory_(true), memory_(std::move(samples)) {}

FileAudioSource::~FileAudioSource() {
    close();
}

// Handles are nulled once released, so open(), its failure paths and the destructor can all call
// this, in any state. Converted samples not yet read are dropped.
void FileAudioSource::close() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (converter_ != nullptr) {
        src_delete(converter_);
        converter_ = nullptr;
    }
    ready_.clear();
    readyFrom_ = 0;
}

bool FileAudioSource::open(std::string& error) {
    close();
    delivered_ = 0;
    memoryPosition_ = 0;
    // Pacing counts from here, together with delivered_ at zero, so a reopened source is paced
    // afresh.
    startedAt_ = std::chrono::steady_clock::now();
    if (inMemory_) {
        return true;
    }
    SF_INFO info{};
    file_ = sf_open(path_.c_str(), SFM_READ, &info);
    if (file_ == nullptr) {
        error = path_ + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        error = path_ + ": the file holds no audio (" + std::to_string(info.channels) +
                " channels at " + std::to_string(info.samplerate) + " Hz)";
        close();
        return false;
    }
    if (info.samplerate < kLowestRate) {
        // The acoustic model hears up to 6800 Hz; a recording at a lower rate lacks the top of
        // that band (all above 4 kHz for telephone audio): it is not recognised, and it leaves
        // the cepstral mean far off for the speech after it.
        error = path_ + ": recorded at " + std::to_string(info.samplerate) +
                " Hz; speech is recognised from recordings of " + std::to_string(kLowestRate) +
                " Hz or more";
        close();
        return false;
    }
    fileRate_ = info.samplerate;
    fileChannels_ = info.channels;
    fileEnded_ = false;
    // At 16 kHz there is no converter to empty, so the end of the file alone ends convertMore().
    converterDrained_ = fileRate_ == kSampleRate;
    if (fileRate_ != kSampleRate) {
        int status = 0;
        converter_ = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &status);
        if (converter_ == nullptr) {
            error = path_ + ": " + src_strerror(status);
            close();
            return false;
        }
    }
    interleaved_.resize(static_cast<std::size_t>(kBlockFrames) * fileChannels_);
    mono_.resize(static_cast<std::size_t>(kBlockFrames));
    const double ratio = static_cast<double>(kSampleRate) / fileRate_;
    // At 48000 Hz the ratio is 1/3, so a block needs ceil(1365.33) = 1366 places; the 64 more
    // leave room for samples the converter held back earlier.
    converted_.resize(static_cast<std::size_t>(std::ceil(kBlockFrames * ratio)) + 64);
    return true;
}

bool FileAudioSource::convertMore(std::string& error) {
    if (file_ == nullptr || (fileEnded_ && converterDrained_)) {
        return false;
    }
    sf_count_t frames = 0;
    if (!fileEnded_) {
        frames = sf_readf_float(file_, interleaved_.data(), kBlockFrames);
        // A short block means the end or damage, and sf_error tells which. Frames decoded before
        // the damage are still converted below.
        if (frames < kBlockFrames) {
            fileEnded_ = true;
            if (sf_error(file_) != SF_ERR_NO_ERROR) {
                error = path_ + ": " + sf_strerror(file_);
            }
        }
    }
    const auto count = static_cast<std::size_t>(std::max<sf_count_t>(frames, 0));
    for (std::size_t i = 0; i < count; ++i) {
        float sum = 0;
        for (int c = 0; c < fileChannels_; ++c) {
            sum += interleaved_[i * fileChannels_ + c];
        }
        mono_[i] = sum / static_cast<float>(fileChannels_);
    }
    const float* out = mono_.data();
    std::size_t produced = count;
    if (converter_ != nullptr) {
        // The converter holds back a little of its input; the last call, at the end of the
        // file, hands it out. It may take several calls to drain.
        SRC_DATA data{};
        data.data_in = mono_.data();
        data.input_frames = static_cast<long>(count);
        data.data_out = converted_.data();
        data.output_frames = static_cast<long>(converted_.size());
        data.src_ratio = static_cast<double>(kSampleRate) / fileRate_;
        data.end_of_input = fileEnded_ ? 1 : 0;
        if (const int status = src_process(converter_, &data); status != 0) {
            error = path_ + ": " + src_strerror(status);
            // Both flags are set so that later calls stop at once instead of running the failed
            // converter again.
            fileEnded_ = true;
            converterDrained_ = true;
            return false;
        }
        // After the end of the file, calls go on with no input until one yields nothing; only then
        // is the converter empty.
        if (fileEnded_ && data.output_frames_gen == 0) {
            converterDrained_ = true;
        }
        out = converted_.data();
        produced = static_cast<std::size_t>(data.output_frames_gen);
    }
    // Samples already handed out are removed before new ones are added, which keeps ready_ from
    // growing with the length of the file.
    if (readyFrom_ > 0) {
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(readyFrom_));
        readyFrom_ = 0;
    }
    for (std::size_t i = 0; i < produced; ++i) {
        ready_.push_back(toSample(out[i]));
    }
    // True even when nothing was produced, since the converter may take in a block before giving
    // any out; the loop in read() then calls again.
    return true;
}

AudioSource::Status FileAudioSource::read(std::int16_t* samples, std::size_t count,
                                          std::size_t& got, std::string& error) {
    got = 0;
    if (inMemory_) {
        got = std::min(count, memory_.size() - memoryPosition_);
        std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(memoryPosition_), got, samples);
        memoryPosition_ += got;
    } else {
        while (ready_.size() - readyFrom_ < count && convertMore(error)) {
        }
        got = std::min(count, ready_.size() - readyFrom_);
        std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(readyFrom_), got, samples);
        readyFrom_ += got;
    }
    // A last, partly filled block still returns Ok; the end is reported by the next read, which
    // gets nothing.
    if (got == 0) {
        return Status::EndOfStream;
    }
    delivered_ += static_cast<std::int64_t>(got);
    // After 1600 samples the due time is 100000 microseconds past the start. Measuring from the
    // start, not from the previous read, keeps delays from adding up, and a due time already past
    // does not wait.
    if (pacing_ == Pacing::Realtime) {
        // A microphone hands out a block once its last sample has been recorded.
        const auto due = startedAt_ + std::chrono::microseconds(delivered_ * 1000000 / kSampleRate);
        std::this_thread::sleep_until(due);
    }
    return Status::Ok;
}

bool FileAudioSource::load(const std::string& path, std::vector<std::int16_t>& samples,
                           std::string& error) {
    FileAudioSource source(path);
    if (!source.open(error)) {
        return false;
    }
    samples.clear();
    std::vector<std::int16_t> block(16000);
    std::size_t got = 0;
    error.clear();
    while (source.read(block.data(), block.size(), got, error) == Status::Ok) {
        samples.insert(samples.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // Damage part-way also ends the loop with EndOfStream, so only the error text, cleared before
    // the loop, tells it from a normal end. The samples read up to there stay in the vector.
    return error.empty();
}

}  // namespace kelvora
