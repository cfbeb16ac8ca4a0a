#include "platform/pocketsphinx/FileAudioSource.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace kelvora {

FileAudioSource::FileAudioSource(std::string path, Pacing pacing)
    : path_(std::move(path)), name_(path_), pacing_(pacing) {}

FileAudioSource::FileAudioSource(std::vector<std::int16_t> samples, std::string name, Pacing pacing)
    : name_(std::move(name)), pacing_(pacing), loaded_(true), samples_(std::move(samples)) {}

bool FileAudioSource::load(const std::string& path, std::vector<std::int16_t>& samples,
                           std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    const int channels = std::max(info.channels, 1);
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * channels);
    const sf_count_t frames = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);

    std::vector<float> mono(static_cast<std::size_t>(std::max<sf_count_t>(frames, 0)));
    for (std::size_t i = 0; i < mono.size(); ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            sum += interleaved[i * channels + c];
        }
        mono[i] = sum / static_cast<float>(channels);
    }

    std::vector<float> converted;
    if (info.samplerate == kSampleRate || mono.empty()) {
        converted = std::move(mono);
    } else {
        const double ratio = static_cast<double>(kSampleRate) / info.samplerate;
        converted.resize(static_cast<std::size_t>(std::ceil(mono.size() * ratio)) + 16);
        SRC_DATA data{};
        data.data_in = mono.data();
        data.input_frames = static_cast<long>(mono.size());
        data.data_out = converted.data();
        data.output_frames = static_cast<long>(converted.size());
        data.src_ratio = ratio;
        if (const int status = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); status != 0) {
            error = path + ": " + src_strerror(status);
            return false;
        }
        converted.resize(static_cast<std::size_t>(data.output_frames_gen));
    }

    samples.resize(converted.size());
    for (std::size_t i = 0; i < converted.size(); ++i) {
        const float scaled = std::round(converted[i] * 32767.0f);
        samples[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
    return true;
}

bool FileAudioSource::open(std::string& error) {
    if (!loaded_) {
        if (!load(path_, samples_, error)) {
            return false;
        }
        loaded_ = true;
    }
    position_ = 0;
    startedAt_ = std::chrono::steady_clock::now();
    return true;
}

AudioSource::Status FileAudioSource::read(std::int16_t* samples, std::size_t count,
                                          std::size_t& got, std::string& /*error*/) {
    got = std::min(count, samples_.size() - position_);
    if (got == 0) {
        return Status::EndOfStream;
    }
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), got, samples);
    position_ += got;
    if (pacing_ == Pacing::Realtime) {
        // A microphone hands out a block once its last sample has been recorded.
        const auto due =
            startedAt_ +
            std::chrono::microseconds(static_cast<std::int64_t>(position_) * 1000000 / kSampleRate);
        std::this_thread::sleep_until(due);
    }
    return Status::Ok;
}

}  // namespace kelvora
