#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "platform/pocketsphinx/AudioSource.h"

struct pa_context;
struct pa_mainloop;
struct pa_stream;

namespace kelvora {

/// A capture device of the sound server, reached through libpulse (PipeWire desktops serve the
/// same protocol): a record stream at 16 kHz mono in small fragments, driven by a main loop of
/// the source's own on the reading thread. Every wait has a deadline: when the server goes
/// away, the device is unplugged, or it stops delivering sound without saying so (a suspended
/// source, a stalled USB stream, a hung server), read() says Unavailable, the stream is closed
/// and the engine opens it again later. cancel() ends a wait from another thread.
class PulseCaptureSource : public AudioSource {
public:
    /// A device that delivers nothing for this long has stopped: real capture delivers a
    /// fragment every 10 ms, and a server that resumes a source takes well under a second.
    static constexpr std::chrono::milliseconds kStalledAfter{2000};
    /// The longest wait for the server to accept the connection and the stream.
    static constexpr std::chrono::milliseconds kOpenTimeout{5000};

    /// `device`: a source name as listSources() gives it, or empty for the server's default.
    /// `server`: a server address ("unix:/run/user/1000/pulse/native"), or empty for the
    /// session's server. `stalledAfter`: how long read() waits for sound before it gives up.
    explicit PulseCaptureSource(std::string device = {}, std::string server = {},
                                std::chrono::milliseconds stalledAfter = kStalledAfter);
    ~PulseCaptureSource() override;
    PulseCaptureSource(const PulseCaptureSource&) = delete;
    PulseCaptureSource& operator=(const PulseCaptureSource&) = delete;

    bool open(std::string& error) override;
    Status read(std::int16_t* samples, std::size_t count, std::size_t& got,
                std::string& error) override;
    void close() override;
    bool isLive() const override { return true; }
    std::string describe() const override;
    void cancel() override;
    /// The rate of the source the stream records from, as the server reported it at open().
    int deviceRate() const override { return deviceRate_; }

    struct Device {
        std::string name;         ///< what to pass as `device`
        std::string description;  ///< what to show the user
        bool isMonitor = false;   ///< the monitor of an output, not a microphone
        bool isDefault = false;   ///< the server's default source
        int rate = 0;             ///< the rate the device records at
    };
    /// The server's capture sources. False, with `error`, when the server cannot be reached.
    static bool listSources(const std::string& server, std::vector<Device>& devices,
                            std::string& error);

private:
    enum class Wait { Done, TimedOut, Failed, Cancelled };
    /// Runs the main loop until `done()` is true, the deadline passes, the connection or the
    /// stream fails, or cancel() is called.
    template <typename Condition>
    Wait waitUntil(Condition done, std::chrono::steady_clock::time_point deadline);
    /// Why the connection or the stream failed, in the server's words.
    std::string failure() const;
    /// Asks the server for the rate of the source the stream is connected to.
    void learnDeviceRate();

    std::string device_;
    std::string server_;
    std::chrono::milliseconds stalledAfter_;
    pa_mainloop* loop_ = nullptr;  ///< lives as long as the source, so cancel() can wake it
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::vector<std::int16_t> left_;  ///< the part of the last fragment not read yet
    std::size_t leftAt_ = 0;
    int deviceRate_ = 0;
    std::atomic<bool> cancelled_{false};
};

}  // namespace kelvora
