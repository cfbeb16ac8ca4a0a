#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvora {

/// Where the recogniser's audio comes from: 16 kHz mono signed 16-bit samples.
///
/// A source is used by one thread at a time (the engine's worker), except cancel(), which any
/// thread may call. A live source (a microphone) delivers audio at the pace of its clock; a file
/// source as fast as it is read, or paced like a microphone when asked to.
class AudioSource {
public:
    static constexpr int kSampleRate = 16000;

    enum class Status {
        Ok,           ///< samples were read
        EndOfStream,  ///< a file has no more audio
        Unavailable,  ///< the device or the sound server is gone; open() again later
    };

    virtual ~AudioSource() = default;
    /// Opens (or reopens) the stream. False, with `error` saying why, when the device or the
    /// sound server is not there.
    virtual bool open(std::string& error) = 0;
    /// Blocks until `count` samples are read (fewer only at the end of a file). A live source
    /// that delivers nothing for a while says Unavailable rather than wait for ever.
    virtual Status read(std::int16_t* samples, std::size_t count, std::size_t& got,
                        std::string& error) = 0;
    virtual void close() = 0;
    /// Whether the source is a live device: the engine then keeps it open and drains it while
    /// listening is paused, and retries it when it fails.
    virtual bool isLive() const = 0;
    /// A name for messages ("default microphone", "a.wav").
    virtual std::string describe() const = 0;
    /// Called from another thread when the reader is stopping: an open() or read() under way
    /// returns at once (Unavailable), and so does every later one. Sources that never wait
    /// long (files) need not do anything.
    virtual void cancel() {}
    /// The rate the device itself records at, before the conversion to kSampleRate; 0 when
    /// unknown. Known once open() succeeded.
    virtual int deviceRate() const { return 0; }
};

/// Words for the user when `source` records below kSampleRate (a headset in its telephone
/// mode: the sound server converts its audio, but a telephone band holds too little of speech
/// for commands to be recognised); empty otherwise.
inline std::string lowRateWarning(const AudioSource& source) {
    const int rate = source.deviceRate();
    if (rate <= 0 || rate >= AudioSource::kSampleRate) {
        return {};
    }
    return source.describe() + " records at " + std::to_string(rate) +
           " Hz (a headset's telephone mode?): commands are recognised from " +
           std::to_string(AudioSource::kSampleRate) + " Hz or more";
}

}  // namespace kelvora
