#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvora {

/// Where the recogniser's audio comes from: 16 kHz mono signed 16-bit samples.
///
/// A source is used by one thread at a time (the engine's worker). A live source (a microphone)
/// delivers audio at the pace of its clock; a file source as fast as it is read, or paced like a
/// microphone when asked to.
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
    /// Blocks until `count` samples are read (fewer only at the end of a file).
    virtual Status read(std::int16_t* samples, std::size_t count, std::size_t& got,
                        std::string& error) = 0;
    virtual void close() = 0;
    /// Whether the source is a live device: the engine then keeps it open and drains it while
    /// listening is paused, and retries it when it fails.
    virtual bool isLive() const = 0;
    /// A name for messages ("default microphone", "a.wav").
    virtual std::string describe() const = 0;
};

}  // namespace kelvora
