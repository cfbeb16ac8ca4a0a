#pragma once

#include <string>
#include <vector>

#include "platform/pocketsphinx/AudioSource.h"

struct pa_simple;

namespace kelvora {

/// A capture device of the sound server, reached through libpulse (PipeWire desktops serve the
/// same protocol). The stream is a blocking pa_simple record stream at 16 kHz mono; when the
/// server goes away or the device is unplugged, read() says Unavailable and the engine opens it
/// again later.
class PulseCaptureSource : public AudioSource {
public:
    /// `device`: a source name as listSources() gives it, or empty for the server's default.
    /// `server`: a server address ("unix:/run/user/1000/pulse/native"), or empty for the
    /// session's server.
    explicit PulseCaptureSource(std::string device = {}, std::string server = {});
    ~PulseCaptureSource() override;
    PulseCaptureSource(const PulseCaptureSource&) = delete;
    PulseCaptureSource& operator=(const PulseCaptureSource&) = delete;

    bool open(std::string& error) override;
    Status read(std::int16_t* samples, std::size_t count, std::size_t& got,
                std::string& error) override;
    void close() override;
    bool isLive() const override { return true; }
    std::string describe() const override;

    struct Device {
        std::string name;         ///< what to pass as `device`
        std::string description;  ///< what to show the user
        bool isMonitor = false;   ///< the monitor of an output, not a microphone
        bool isDefault = false;   ///< the server's default source
    };
    /// The server's capture sources. False, with `error`, when the server cannot be reached.
    static bool listSources(const std::string& server, std::vector<Device>& devices,
                            std::string& error);

private:
    std::string device_;
    std::string server_;
    pa_simple* stream_ = nullptr;
};

}  // namespace kelvora
