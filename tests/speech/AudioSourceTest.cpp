// Audio sources: sound files of any rate and channel count, and the sound server's capture.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "platform/pocketsphinx/FileAudioSource.h"
#include "platform/pocketsphinx/PulseCaptureSource.h"
#include "support/SpeechAudio.h"

namespace kelvora {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::makeTemporaryFolder;
using testing::PrivateSoundServer;
using testing::writeWav;
using Clock = std::chrono::steady_clock;

/// Whether `source` delivers a second of audio.
bool records(PulseCaptureSource& source, std::string& error) {
    // 160 samples are 10 ms at 16 kHz, so the hundred reads below add up to 16000 samples, one
    // second.
    std::int16_t block[160];
    for (int i = 0; i < 100; ++i) {
        std::size_t got = 0;
        // A short block fails the check just as an error does: a read that returns Ok must have
        // filled the whole block.
        if (source.read(block, 160, got, error) != AudioSource::Status::Ok || got != 160) {
            return false;
        }
    }
    return true;
}

/// Reads until `source` says something other than Ok (what it has buffered comes first).
AudioSource::Status readUntilNotOk(PulseCaptureSource& source, std::string& error) {
    std::int16_t block[160];
    std::size_t got = 0;
    AudioSource::Status status = AudioSource::Status::Ok;
    // The bound keeps a source that goes on delivering from looping for ever: 10000 full blocks
    // are 100 seconds of audio. If it is reached, Ok is returned and the caller's check for
    // another status fails.
    for (int i = 0; i < 10000 && status == AudioSource::Status::Ok; ++i) {
        status = source.read(block, 160, got, error);
    }
    return status;
}

/// Loads a silent source of its own into `server`, recording at `rate`.
bool loadSilentSource(PrivateSoundServer& server, const std::string& name, int rate,
                      std::string& error) {
    // The arguments are joined with spaces and not quoted, so `name` must not contain a space.
    return server.control(
        "load-module module-null-source source_name=" + name + " rate=" + std::to_string(rate),
        error);
}

TEST(FileAudioSource, ConvertsAnyRateAndChannelCountTo16kMono) {
    const std::string folder = makeTemporaryFolder("kelvora-audio");
    // One second of a 440 Hz tone; the right channel silent, so the mono mix is half as loud.
    const struct {
        int rate;
        int channels;
    } cases[] = {{16000, 1}, {44100, 2}, {22050, 1}, {48000, 2}};
    for (const auto& c : cases) {
        std::vector<std::int16_t> interleaved;
        for (int i = 0; i < c.rate; ++i) {
            // The product is already a double when it is divided by the integer rate, so no
            // fraction of the phase is lost.
            const double value = 16000 * std::sin(2 * M_PI * 440 * i / c.rate);
            interleaved.push_back(static_cast<std::int16_t>(value));
            if (c.channels == 2) {
                interleaved.push_back(0);
            }
        }
        // Each case overwrites the same file, so both load() and the source opened below must read
        // it after this write.
        const std::string path = folder + "/tone.wav";
        ASSERT_TRUE(writeWav(path, interleaved, c.rate, c.channels));

        std::vector<std::int16_t> samples;
        std::string error;
        ASSERT_TRUE(FileAudioSource::load(path, samples, error)) << error;
        // One second in must give one second out at 16 kHz whatever the file's rate; the 16
        // samples of slack are 1 ms for rounding in the resampler.
        EXPECT_NEAR(static_cast<double>(samples.size()), 16000.0, 16.0) << c.rate;
        std::int16_t peak = 0;
        // The first and last 1000 samples are left out because a resampler can ring where the tone
        // starts and stops abruptly, which would distort the peak.
        for (std::size_t i = 1000; i < samples.size() - 1000; ++i) {
            peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(samples[i])));
        }
        // Averaging the channels gives (16000 + 0) / 2 = 8000 for stereo. Taking one channel would
        // give 16000 or 0, and summing them 16000, all far outside the tolerance of 400.
        EXPECT_NEAR(peak, c.channels == 2 ? 8000 : 16000, 400) << c.rate << "x" << c.channels;

        FileAudioSource source(path);
        ASSERT_TRUE(source.open(error)) << error;
        // Rate and channel count describe the file as stored, not the 16 kHz mono that read()
        // hands out.
        EXPECT_EQ(source.fileRate(), c.rate);
        EXPECT_EQ(source.fileChannels(), c.channels);
        std::int16_t block[4000];
        std::size_t total = 0;
        std::size_t got = 0;
        // Blocks may come back partly filled, so the total adds up `got` and not the block size.
        // The loop ends on any status but Ok; the comparison with load() then catches a stream
        // that broke off early.
        while (source.read(block, 4000, got, error) == AudioSource::Status::Ok) {
            total += got;
        }
        EXPECT_EQ(total, samples.size()) << "a file reads to its end, then says so";
    }
    std::filesystem::remove_all(folder);
}

TEST(FileAudioSource, MissingUnreadableOrTelephoneBandFileIsAnError) {
    const std::string folder = makeTemporaryFolder("kelvora-audio");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything opens it.
    std::ofstream(folder + "/noise.wav") << "not a sound file";
    // A well-formed one-second file, so its rate is what gets it refused.
    ASSERT_TRUE(writeWav(folder + "/phone.wav", std::vector<std::int16_t>(8000, 100), 8000, 1));
    const struct {
        std::string path;
        const char* says;
    } cases[] = {{folder + "/absent.wav", ""},
                 {folder + "/noise.wav", ""},
                 {folder + "/phone.wav", "8000 Hz"}};
    for (const auto& c : cases) {
        FileAudioSource source(c.path);
        std::string error;
        EXPECT_FALSE(source.open(error)) << c.path;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        // Finding an empty string succeeds at position 0, so this checks something just for the
        // 8000 Hz case; the other two need no more than the path in the message.
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        std::int16_t block[160];
        // Starts at 1 so that the check for 0 below proves read() wrote the count even though the
        // open failed.
        std::size_t got = 1;
        EXPECT_EQ(source.read(block, 160, got, error), AudioSource::Status::EndOfStream);
        EXPECT_EQ(got, 0u);
    }
    std::filesystem::remove_all(folder);
}

TEST(PulseCaptureSource, NoServerIsAnErrorNotACrash) {
    PulseCaptureSource source("", "unix:/nonexistent/kelvora/native");
    std::string error;
    EXPECT_FALSE(source.open(error));
    EXPECT_FALSE(error.empty());
    std::int16_t block[160];
    std::size_t got = 0;
    // With no stream open, a capture source reports Unavailable, where a file source that failed
    // to open reports EndOfStream.
    EXPECT_EQ(source.read(block, 160, got, error), AudioSource::Status::Unavailable);
    std::vector<PulseCaptureSource::Device> devices;
    EXPECT_FALSE(
        PulseCaptureSource::listSources("unix:/nonexistent/kelvora/native", devices, error));
}

TEST(PulseCaptureSource, ListsAndRecordsTheServersSource) {
    testing::PrivateSoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    std::vector<PulseCaptureSource::Device> devices;
    ASSERT_TRUE(PulseCaptureSource::listSources(server.address(), devices, error)) << error;
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().name, testing::PrivateSoundServer::kSourceName);
    EXPECT_FALSE(devices.front().isMonitor);

    PulseCaptureSource source(testing::PrivateSoundServer::kSourceName, server.address());
    ASSERT_TRUE(source.open(error)) << error;
    // 3200 samples fill twenty blocks of 160. Wherever the block boundaries fall, at least
    // nineteen blocks lie wholly inside the constant stretch, so looking at one sample in the
    // middle of each block is enough to find it.
    server.play(std::vector<std::int16_t>(3200, 12000));
    // Within a second the constant block arrives between the noise floor.
    bool heard = false;
    std::int16_t block[160];
    for (int i = 0; i < 100 && !heard; ++i) {
        std::size_t got = 0;
        ASSERT_EQ(source.read(block, 160, got, error), AudioSource::Status::Ok) << error;
        // The exact comparison needs the samples to arrive unscaled: a volume change or a mix with
        // other sound on the way would make it fail.
        heard = block[80] == 12000;
    }
    EXPECT_TRUE(heard);
    server.stop();
    // The server is gone: the stream fails instead of blocking for ever.
    std::size_t got = 0;
    AudioSource::Status status = AudioSource::Status::Ok;
    // Audio captured before the stop may still be read as Ok, so up to 400 reads, 4 seconds of
    // full blocks, are allowed before the failure must show.
    for (int i = 0; i < 400 && status == AudioSource::Status::Ok; ++i) {
        status = source.read(block, 160, got, error);
    }
    EXPECT_EQ(status, AudioSource::Status::Unavailable);
}

TEST(PulseCaptureSource, ADeviceThatStopsDeliveringIsUnavailableAndOpensAgainLater) {
    PrivateSoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    // A device of its own for the suspend case, so that suspending it leaves the source used by
    // the other two cases alone.
    ASSERT_TRUE(loadSilentSource(server, "kelvora_idle_mic", 16000, error)) << error;
    // The trailing space separates the device name from the "1" or "0" appended to suspend or
    // resume it.
    const std::string suspend = "suspend-source kelvora_idle_mic ";
    // Each way a device goes quiet without an error from the server.
    const struct {
        const char* how;
        std::string device;
        // Called with true to begin the stall and with false to undo it; both are needed, since
        // the cases share one server.
        std::function<void(bool)> stall;
        const char* alsoSays;
    } cases[] = {
        {"the device's stream stalls", PrivateSoundServer::kSourceName,
         [&](bool on) { server.stallFeed(on); }, ""},
        {"the server suspends the device", "kelvora_idle_mic",
         [&](bool on) { EXPECT_TRUE(server.control(suspend + (on ? "1" : "0"), error)) << error; },
         "(the sound server suspended it)"},
        {"the server hangs", PrivateSoundServer::kSourceName, [&](bool on) { server.freeze(on); },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The third argument is how long the source waits for sound before giving up. Half a
        // second keeps the test short.
        PulseCaptureSource source(c.device, server.address(), milliseconds(500));
        ASSERT_TRUE(source.open(error)) << error;
        // Shows that sound was flowing first, so the failure below comes from the stall and not
        // from a stream that never started.
        ASSERT_TRUE(records(source, error)) << error;

        c.stall(true);
        const auto stalled = Clock::now();
        EXPECT_EQ(readUntilNotOk(source, error), AudioSource::Status::Unavailable);
        // Far more than the 500 ms of patience, to leave room for draining buffered sound and for
        // a slow machine, yet it still catches a read that hangs.
        EXPECT_LT(Clock::now() - stalled, seconds(10));
        EXPECT_NE(error.find("microphone " + c.device + " stopped delivering sound"),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find(c.alsoSays), std::string::npos) << error;
        std::size_t got = 1;
        std::int16_t block[160];
        EXPECT_EQ(source.read(block, 160, got, error), AudioSource::Status::Unavailable)
            << "the stream is closed";
        EXPECT_EQ(got, 0u);

        // The stall must be lifted before reopening. The same object is opened again, so a
        // timeout, unlike cancel(), must leave it usable.
        c.stall(false);
        ASSERT_TRUE(source.open(error)) << error;
        EXPECT_TRUE(records(source, error)) << "recording again: " << error;
    }
}

TEST(PulseCaptureSource, CancelEndsAWaitOnAnotherThreadAndEveryLaterOne) {
    PrivateSoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    // Waits far longer than the test allows: only cancel() can end them in time.
    const milliseconds patient = std::chrono::minutes(2);
    const struct {
        const char* what;
        std::function<void()> stall;
        // Returns true if the wait ended as though nothing had been cancelled: sound still
        // flowing, or the server opened. Both cases must therefore yield false.
        std::function<bool(PulseCaptureSource&, std::string&)> wait;
    } cases[] = {
        {"a read from a stalled device", [&] { server.stallFeed(true); },
         [](PulseCaptureSource& source, std::string& message) {
             return readUntilNotOk(source, message) == AudioSource::Status::Ok;
         }},
        {"an open on a hung server", [&] { server.freeze(true); },
         [](PulseCaptureSource& source, std::string& message) {
             // The source is already open from the set-up below, so it is closed first to make
             // open() contact the frozen server anew.
             source.close();
             return source.open(message);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new source for each case, because a cancelled one cannot be opened again.
        PulseCaptureSource source(PrivateSoundServer::kSourceName, server.address(), patient);
        ASSERT_TRUE(source.open(error)) << error;
        ASSERT_TRUE(records(source, error)) << error;
        c.stall();
        // The waiting thread writes its error here and not into `error`, so the two threads share
        // no string; it is read after get() has returned. Declared before the future, it also
        // outlives the thread, as the future's destructor waits for it.
        std::string message;
        // The async policy forces a real thread. A deferred task would not start until get(), and
        // wait_for() would never report ready.
        auto waiting = std::async(std::launch::async, [&] { return c.wait(source, message); });
        // Let the wait begin: a cancel() that comes first ends it just the same.
        std::this_thread::sleep_for(milliseconds(300));
        const auto cancelled = Clock::now();
        source.cancel();
        ASSERT_EQ(waiting.wait_for(seconds(10)), std::future_status::ready);
        EXPECT_LT(Clock::now() - cancelled, seconds(10));
        EXPECT_FALSE(waiting.get());
        EXPECT_NE(message.find("stopping"), std::string::npos) << message;
        // Checked while the device is still stalled or the server frozen: with two minutes of
        // patience, a prompt refusal has to come from the remembered cancel.
        EXPECT_FALSE(source.open(error)) << "a cancelled source stays cancelled";

        // Both are undone whichever case ran, so the next case can open and record normally before
        // its own stall.
        server.stallFeed(false);
        server.freeze(false);
    }
}

TEST(PulseCaptureSource, DevicesRecordingAtATelephoneRateAreToldApart) {
    PrivateSoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    // The limit lies between 11025 and 16000 Hz, and 16000 itself is accepted without a warning.
    const struct {
        int rate;
        bool telephone;
    } cases[] = {{8000, true}, {11025, true}, {16000, false}, {44100, false}, {48000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // The rate is part of the name because the sources stay loaded from case to case and must
        // not clash.
        const std::string name = "kelvora_mic_" + std::to_string(c.rate);
        ASSERT_TRUE(loadSilentSource(server, name, c.rate, error)) << error;
        PulseCaptureSource source(name, server.address());
        ASSERT_TRUE(source.open(error)) << error;
        // The device's own rate is reported, although the blocks read from it are converted to 16
        // kHz.
        EXPECT_EQ(source.deviceRate(), c.rate);
        EXPECT_TRUE(records(source, error)) << "still recorded, converted: " << error;
        const std::string warning = lowRateWarning(source);
        // An empty string means there is nothing to warn about, so a warning must be present
        // exactly for the telephone rates.
        EXPECT_EQ(!warning.empty(), c.telephone) << warning;
        if (c.telephone) {
            EXPECT_NE(warning.find("microphone " + name + " records at " + std::to_string(c.rate) +
                                   " Hz"),
                      std::string::npos)
                << warning;
            EXPECT_NE(warning.find("16000 Hz or more"), std::string::npos) << warning;
        }

        std::vector<PulseCaptureSource::Device> devices;
        ASSERT_TRUE(PulseCaptureSource::listSources(server.address(), devices, error)) << error;
        // Looked up by name, since the list also holds the server's own source and those loaded by
        // earlier cases.
        const auto listed = std::find_if(devices.begin(), devices.end(),
                                         [&](const auto& device) { return device.name == name; });
        // Fatal on failure, because the next line dereferences the iterator.
        ASSERT_NE(listed, devices.end());
        EXPECT_EQ(listed->rate, c.rate);
    }
}

}  // namespace
}  // namespace kelvora
