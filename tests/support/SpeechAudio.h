#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvora::testing {

/// Speech made at test time with espeak-ng and sox: 16 kHz mono 16-bit samples with a noise
/// floor (a real microphone never delivers digital silence, and the engine's voice detector and
/// cepstral mean behave differently on it).

/// An espeak-ng voice and how it speaks.
struct SpeechVoice {
    std::string name;  ///< espeak-ng voice, with variant: "en-us", "en-gb-x-rp+f3"
    int wordsPerMinute = 160;
    int pitch = 50;  ///< 0..99
};

/// Several different voices, speeds and pitches.
std::vector<SpeechVoice> testVoices();

/// What surrounds and colours the speech of a clip.
struct ClipOptions {
    double leadSeconds = 0.5;  ///< quiet before the speech
    double tailSeconds = 0.8;  ///< quiet after it
    double gapSeconds = 0.15;  ///< quiet between the parts of a clip made of several texts
    double noiseDbfs = -60;    ///< level of the noise floor (white noise, RMS)
    double gainDb = 0;         ///< applied to the speech (clipped at full scale)
    unsigned seed = 1;         ///< of the noise
};

struct SpeechClip {
    std::vector<std::int16_t> samples;
    std::int64_t speechStartMs = 0;  ///< where the voice starts in the clip
    std::int64_t speechEndMs = 0;    ///< where it ends
};

/// Whether espeak-ng and sox can be run.
bool speechToolsAvailable();

/// Speaks `text` with `voice`, trimmed of the synthesiser's own silence. False with `error`
/// when the tools fail.
bool synthesize(const std::string& text, const SpeechVoice& voice,
                std::vector<std::int16_t>& samples, std::string& error);

/// A clip of the texts spoken one after another (gapSeconds apart) with lead, tail and noise.
/// Synthesised speech is cached per (text, voice) for the life of the process.
bool makeClip(const std::vector<std::string>& texts, const SpeechVoice& voice,
              const ClipOptions& options, SpeechClip& clip, std::string& error);

/// `samples` played `factor` times as fast: pitch and formants move up by `factor` (down below
/// 1), as from a shorter or longer vocal tract: a voice the acoustic model fits less well.
std::vector<std::int16_t> played(const std::vector<std::int16_t>& samples, double factor);

/// Noise alone (white noise at `dbfs`, with bursts of louder pink-ish noise when `bursts`).
std::vector<std::int16_t> makeNoise(double seconds, double dbfs, bool bursts, unsigned seed);

/// 16-bit PCM WAV files, mono at 16 kHz (writing) or as read (reading: 16-bit PCM only).
bool writeWav(const std::string& path, const std::vector<std::int16_t>& samples,
              int sampleRate = 16000, int channels = 1);
bool readWav(const std::string& path, std::vector<std::int16_t>& samples, int& sampleRate,
             int& channels);

/// A PulseAudio server of the test's own (its own runtime folder, socket and no session bus)
/// whose only source, the default, is fed from a FIFO (module-pipe-source): what the test
/// plays is what a client recording from the server hears, in real time. Between clips the
/// source carries a faint noise floor, as a microphone does.
class PrivateSoundServer {
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    /// Starts the server and waits until it accepts clients. False with `error` if it cannot.
    bool start(std::string& error);
    /// Stops the server (the process this object started) and the feed; start() may follow.
    void stop();
    /// Client address: "unix:/tmp/kelvora-pulse-XXXXXX/native" (known before start()).
    std::string address() const { return "unix:" + folder_ + "/native"; }
    /// Name of the FIFO-fed source.
    static constexpr const char* kSourceName = "kelvora_test_mic";
    /// Queues samples (16 kHz mono) to be played after what is queued already.
    void play(const std::vector<std::int16_t>& samples);
    /// Blocks until everything queued has been played.
    void waitUntilPlayed();
    /// Stops feeding the source (or feeds it again): the server then delivers nothing from it,
    /// and says nothing either, as with a USB microphone whose stream has stalled.
    void stallFeed(bool stalled);
    /// Stops the server process (or lets it go on): a hung server, whose socket still accepts
    /// connections.
    void freeze(bool frozen);
    /// Runs `pactl` against this server with `arguments` ("suspend-source NAME 1",
    /// "load-module module-null-source source_name=NAME rate=8000"). False with `error` when
    /// it fails.
    bool control(const std::string& arguments, std::string& error);

private:
    struct Feed;
    std::string folder_;
    int pid_ = -1;
    bool frozen_ = false;
    Feed* feed_;
};

/// A fresh temporary folder for the calling test (removed by the caller if it wishes).
std::string makeTemporaryFolder(const std::string& prefix);

}  // namespace kelvora::testing
