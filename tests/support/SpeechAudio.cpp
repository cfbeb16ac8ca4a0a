/*
 * Makes spoken test clips and noise, and runs a private PulseAudio server that plays them as if
 * through a microphone. Speech goes through espeak-ng and sox into a temporary WAV file, is read
 * back as 16-bit samples, cached, and mixed with noise into a clip. On the server side, play()
 * appends samples to a queue shared with a writer thread, which moves them in 10 ms blocks into
 * the FIFO that the server reads. The server is a child process tracked by pid_, so start() has to
 * come before freeze() has any effect, and stop() ends the writer before the server.
 */
#include "support/SpeechAudio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace kelvora::testing {

namespace {

// Samples per second for all durations here. The sox arguments and the server script spell out
// 16000 themselves, so they have to change together with this.
constexpr int kRate = 16000;

/// Runs a program without a shell; true when it exits with 0.
bool runProgram(const std::vector<std::string>& arguments) {
    // These pointers borrow the caller's strings. The array is built before fork() so that the
    // child allocates no memory, since another thread might hold the heap lock at that moment.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execvp(argv[0], argv.data());
        // _exit() leaves the parent's inherited stdio buffers and exit handlers alone. The 127
        // makes a program that cannot be run count as a failure in the parent.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait. Going on without the child's result would leave status at
    // 0, which reads as a successful exit.
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Rounds to the nearest integer and then saturates: 40000.0 becomes 32767, where a bare cast to 16
// bits would not keep the value near full scale.
std::int16_t toSample(double value) {
    return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

// Writes the lowest byte first whatever the host's byte order, as WAV requires: 16000 (0x3E80)
// becomes 80 3E 00 00.
void put32(std::ofstream& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    out.write(bytes, 4);
}
void put16(std::ofstream& out, std::uint16_t value) {
    const char bytes[2] = {static_cast<char>(value), static_cast<char>(value >> 8)};
    out.write(bytes, 2);
}
std::uint32_t get32(const unsigned char* p) {
    // The top byte is widened to unsigned before its shift, because a value of 128 or more shifted
    // by 24 does not fit in an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::vector<SpeechVoice> testVoices() {
    return {
        {"en-us", 160, 50},          {"en-gb-x-rp+f3", 150, 60}, {"en-us+m3", 185, 40},
        {"en-gb-scotland", 140, 45}, {"en-029+f2", 170, 65},     {"en-us-nyc+m5", 200, 35},
    };
}

bool speechToolsAvailable() {
    return runProgram({"espeak-ng", "--version"}) && runProgram({"sox", "--version"});
}

// Works in a fresh folder that is removed on success and on failure alike. `samples` may already
// have been overwritten when this returns false.
bool synthesize(const std::string& text, const SpeechVoice& voice,
                std::vector<std::int16_t>& samples, std::string& error) {
    const std::string folder = makeTemporaryFolder("kelvora-tts");
    const std::string spoken = folder + "/spoken.wav";
    const std::string converted = folder + "/converted.wav";
    // Each argument reaches the program as it is, with no shell in between, so spaces and quotes
    // in the text need no escaping.
    bool ok = runProgram({"espeak-ng", "-v", voice.name, "-s", std::to_string(voice.wordsPerMinute),
                          "-p", std::to_string(voice.pitch), "-w", spoken, text}) &&
              // 16 kHz mono, trimmed of the synthesiser's leading and trailing silence. -R seeds
              // the dither sox adds when it resamples, so a clip comes out the same on every run.
              runProgram({"sox",     "-R",      spoken,    "-r",      "16000", "-c",     "1",
                          "-b",      "16",      converted, "silence", "1",     "0.01",   "0.3%",
                          "reverse", "silence", "1",       "0.01",    "0.3%",  "reverse"});
    int rate = 0;
    int channels = 0;
    // A result trimmed down to nothing counts as a failure. makeClip() depends on this, since it
    // takes an empty part to mean "not cached".
    ok = ok && readWav(converted, samples, rate, channels) && rate == kRate && channels == 1 &&
         !samples.empty();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!ok) {
        error = "espeak-ng or sox failed on \"" + text + "\" (" + voice.name + ")";
    }
    return ok;
}

bool makeClip(const std::vector<std::string>& texts, const SpeechVoice& voice,
              const ClipOptions& options, SpeechClip& clip, std::string& error) {
    static std::mutex cacheMutex;
    static std::map<std::string, std::vector<std::int16_t>> cache;

    std::vector<std::int16_t> speech;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string key = voice.name + "|" + std::to_string(voice.wordsPerMinute) + "|" +
                                std::to_string(voice.pitch) + "|" + texts[i];
        std::vector<std::int16_t> part;
        {
            // The lock covers the lookup and the copy but not the synthesis, so threads can
            // synthesise at the same time. Two threads missing the same key both do the work, and
            // the later result replaces the earlier one.
            std::lock_guard lock(cacheMutex);
            auto it = cache.find(key);
            if (it != cache.end()) {
                part = it->second;
            }
        }
        if (part.empty()) {
            if (!synthesize(texts[i], voice, part, error)) {
                return false;
            }
            std::lock_guard lock(cacheMutex);
            cache[key] = part;
        }
        if (i > 0) {
            // Zeros are enough here because the noise is added over the whole clip afterwards. The
            // default 0.15 s gives 2400 samples.
            speech.insert(speech.end(), static_cast<std::size_t>(options.gapSeconds * kRate), 0);
        }
        speech.insert(speech.end(), part.begin(), part.end());
    }
    const auto lead = static_cast<std::size_t>(options.leadSeconds * kRate);
    const auto tail = static_cast<std::size_t>(options.tailSeconds * kRate);
    // Decibels to an amplitude factor: 20 dB is 10, -6 dB is about 0.5. It scales the speech and
    // leaves the noise floor where it is.
    const double gain = std::pow(10.0, options.gainDb / 20.0);
    std::vector<std::int16_t> noise =
        makeNoise(static_cast<double>(lead + speech.size() + tail) / kRate, options.noiseDbfs,
                  false, options.seed);
    // The length comes from the noise, not from lead + speech + tail, because the trip through
    // seconds and back may round the count. Indexing both arrays with i therefore stays in range.
    clip.samples.assign(noise.size(), 0);
    for (std::size_t i = 0; i < clip.samples.size(); ++i) {
        double value = noise[i];
        // The first test has to come first: i - lead is unsigned and would wrap to a huge number
        // during the lead.
        if (i >= lead && i - lead < speech.size()) {
            value += speech[i - lead] * gain;
        }
        clip.samples[i] = toSample(value);
    }
    // Multiplying before dividing keeps fractions of a second: a lead of 8000 samples gives 500
    // ms, while 8000 / 16000 done first would give 0.
    clip.speechStartMs = static_cast<std::int64_t>(lead) * 1000 / kRate;
    clip.speechEndMs = static_cast<std::int64_t>(lead + speech.size()) * 1000 / kRate;
    return true;
}

// The level is an RMS value relative to 32768, so -60 dBFS is a standard deviation of about 33.
// The generator is seeded on each call, so equal arguments repeat the same noise.
std::vector<std::int16_t> makeNoise(double seconds, double dbfs, bool bursts, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gaussian(0.0, 1.0);
    const double level = 32768.0 * std::pow(10.0, dbfs / 20.0);
    const auto count = static_cast<std::size_t>(seconds * kRate);
    std::vector<std::int16_t> samples(count);
    double smoothed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double value = gaussian(random) * level;
        if (bursts) {
            // Louder low-passed noise, switched on and off every 0.3 s: clatter, fans, breath.
            smoothed = 0.97 * smoothed + 0.03 * gaussian(random);
            // A stretch is 4800 samples: 0 to 4799 stay quiet, 4800 to 9599 are loud, and so on.
            // The filter above runs through the quiet stretches too, so a burst joins noise
            // already under way.
            if ((i / (kRate * 3 / 10)) % 2 == 1) {
                // The low-pass filter shrinks unit noise to about 0.12 RMS, so the factor 60
                // brings a burst to roughly 7 times the white noise level.
                value += smoothed * level * 60;
            }
        }
        samples[i] = toSample(value);
    }
    return samples;
}

bool writeWav(const std::string& path, const std::vector<std::int16_t>& samples, int sampleRate,
              int channels) {
    std::ofstream out(path, std::ios::binary);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts what follows its own field: 36 bytes of remaining header plus the data.
    // 100 samples give 200 data bytes, 236 here and a file of 244 bytes.
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, static_cast<std::uint32_t>(sampleRate));
    // Bytes per second, then bytes per frame of all channels: 32000 and 2 for 16 kHz mono.
    put32(out, static_cast<std::uint32_t>(sampleRate * channels * 2));
    put16(out, static_cast<std::uint16_t>(channels * 2));
    put16(out, 16);
    out.write("data", 4);
    put32(out, dataBytes);
    for (std::int16_t sample : samples) {
        put16(out, static_cast<std::uint16_t>(sample));
    }
    return static_cast<bool>(out);
}

// Walks the chunks after the 12-byte RIFF header and returns at the first "data" chunk, skipping
// kinds it does not know. The rate and channel count are set as soon as "fmt " is met, so they may
// change even when the result is false.
bool readWav(const std::string& path, std::vector<std::int16_t>& samples, int& sampleRate,
             int& channels) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    std::size_t at = 12;
    int bits = 0;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = get32(&bytes[at + 4]);
        const unsigned char* body = &bytes[at + 8];
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
            channels = get16(body + 2);
            sampleRate = static_cast<int>(get32(body + 4));
            bits = get16(body + 14);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            // bits is still 0 when no "fmt " chunk came first, so that order is refused along with
            // other sample widths.
            if (bits != 16) {
                return false;
            }
            // The header may claim more data than the file holds, so the size is cut to the bytes
            // present. A last odd byte is dropped by the halving below.
            const std::size_t available = std::min<std::size_t>(size, bytes.size() - at - 8);
            samples.resize(available / 2);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = static_cast<std::int16_t>(get16(body + i * 2));
            }
            return true;
        }
        // Chunks are padded to an even length: one with 5 bytes of content moves on by 14, its
        // header and pad byte included.
        at += 8 + size + (size & 1);
    }
    return false;
}

// State shared by the test's threads and the writer. The mutex guards `queued`; the two flags are
// atomic because the writer reads them without the lock.
struct PrivateSoundServer::Feed {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::int16_t> queued;
    std::atomic<bool> stopping{false};
    std::atomic<bool> stalled{false};
    std::thread writer;
};

PrivateSoundServer::PrivateSoundServer()
    : folder_(makeTemporaryFolder("kelvora-pulse")), feed_(new Feed) {}

PrivateSoundServer::~PrivateSoundServer() {
    // The writer uses *feed_, and destroying a thread that is still joinable ends the program, so
    // it has to be joined before the delete.
    stop();
    delete feed_;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool PrivateSoundServer::start(std::string& error) {
    const std::string runtime = folder_ + "/runtime";
    std::filesystem::create_directories(runtime);
    const std::string script = folder_ + "/server.pa";
    const std::string fifo = folder_ + "/mic.fifo";
    {
        // The inner scope closes the stream, so the whole script is on disk before the server is
        // started.
        std::ofstream out(script);
        out << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << folder_
            << "/native\n"
            << "load-module module-pipe-source source_name=" << kSourceName << " file=" << fifo
            << " format=s16le rate=16000 channels=1\n"
            << "set-default-source " << kSourceName << "\n";
    }
    const pid_t child = fork();
    if (child < 0) {
        error = "cannot start pulseaudio";
        return false;
    }
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        // These changes are made in the child, so the test process keeps its own environment.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("HOME", folder_.c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("PULSE_SERVER");
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
               "--system=false", "--disallow-exit", "--disable-shm", "-F", script.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = child;
    // The server is up once its socket and the source's FIFO exist.
    for (int i = 0; i < 100; ++i) {
        if (std::filesystem::exists(folder_ + "/native") && std::filesystem::exists(fifo)) {
            break;
        }
        int status = 0;
        // A server that ended early, or could not be run at all, is noticed here instead of after
        // the full 5 s (100 waits of 50 ms). It has now been reaped, so pid_ is cleared to keep
        // stop() from signalling a number the system may reuse.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error = "pulseaudio ended at start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!std::filesystem::exists(fifo)) {
        error = "pulseaudio did not create its source";
        stop();
        return false;
    }
    // stop() leaves this flag set, and a restarted writer would quit at once. A stall and samples
    // still queued, however, carry over to the new run.
    feed_->stopping = false;
    // `fifo` is captured by copy because start() returns while the thread is still running.
    feed_->writer = std::thread([this, fifo] {
        // Never blocked: a server that reads nothing (frozen, or a source nobody records
        // from) loses the blocks, as a microphone overruns, and stop() still ends the feed.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
            return;
        }
        std::mt19937 random(7);
        std::normal_distribution<double> gaussian(0.0, 30.0);
        // 160 samples are 10 ms at 16 kHz, matching the step of `due`. The 320 bytes are few
        // enough for a pipe to take whole or refuse whole, so a sample is never split.
        std::int16_t block[160];
        auto due = std::chrono::steady_clock::now();
        while (!feed_->stopping) {
            if (feed_->stalled) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // Moving the deadline along during a stall keeps the writer from sending a rush of
                // overdue blocks when it resumes.
                due = std::chrono::steady_clock::now();
                continue;
            }
            {
                std::lock_guard lock(feed_->mutex);
                for (std::int16_t& sample : block) {
                    // Noise fills whatever the queue cannot, even within a block, so the end of a
                    // clip runs straight into the noise floor.
                    if (!feed_->queued.empty()) {
                        sample = feed_->queued.front();
                        feed_->queued.pop_front();
                    } else {
                        sample = toSample(gaussian(random));
                    }
                }
            }
            feed_->changed.notify_all();
            if (write(fd, block, sizeof(block)) < 0 && errno != EAGAIN) {
                break;
            }
            due += std::chrono::milliseconds(10);
            // Sleeping until an absolute time keeps the pace: a late wake-up shortens the next
            // sleep instead of adding up.
            std::this_thread::sleep_until(due);
        }
        close(fd);
    });
    return true;
}

void PrivateSoundServer::stop() {
    // The feed stops first: writing to the FIFO after the server is gone would raise SIGPIPE.
    feed_->stopping = true;
    feed_->changed.notify_all();
    // A process halted by SIGSTOP does not act on SIGTERM until it is continued, and the waitpid()
    // below would then hang.
    freeze(false);
    if (feed_->writer.joinable()) {
        feed_->writer.join();
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    std::error_code ignored;
    // start() takes these two paths as the sign that the server is up, so leftovers would make the
    // next start() go ahead too early.
    std::filesystem::remove(folder_ + "/native", ignored);
    std::filesystem::remove(folder_ + "/mic.fifo", ignored);
}

void PrivateSoundServer::play(const std::vector<std::int16_t>& samples) {
    std::lock_guard lock(feed_->mutex);
    feed_->queued.insert(feed_->queued.end(), samples.begin(), samples.end());
}

void PrivateSoundServer::stallFeed(bool stalled) {
    feed_->stalled = stalled;
}

void PrivateSoundServer::freeze(bool frozen) {
    if (pid_ > 0 && frozen != frozen_) {
        kill(pid_, frozen ? SIGSTOP : SIGCONT);
        frozen_ = frozen;
    }
}

bool PrivateSoundServer::control(const std::string& arguments, std::string& error) {
    // The shell splits `arguments` into words, which lets one string carry a pactl command and its
    // parameters.
    const std::string command =
        "pactl --server=" + address() + " " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        error = "pactl " + arguments + " failed";
        return false;
    }
    return true;
}

void PrivateSoundServer::waitUntilPlayed() {
    std::unique_lock lock(feed_->mutex);
    // An empty queue means the writer has taken the last block; the server reads it from the FIFO
    // a little later. During a stall this waits until the feed resumes or stop() sets the flag.
    feed_->changed.wait(lock, [this] { return feed_->queued.empty() || feed_->stopping; });
}

std::string makeTemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp() replaces the X's inside `pattern` itself, which then holds the real path. On
    // failure the caller gets an empty string.
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

std::vector<std::int16_t> played(const std::vector<std::int16_t>& samples, double factor) {
    std::vector<std::int16_t> out;
    for (double at = 0; at + 1 < static_cast<double>(samples.size()); at += factor) {
        const auto i = static_cast<std::size_t>(at);
        const double part = at - static_cast<double>(i);
        out.push_back(static_cast<std::int16_t>(
            std::lround(samples[i] * (1 - part) + samples[i + 1] * part)));
    }
    return out;
}

}  // namespace kelvora::testing
