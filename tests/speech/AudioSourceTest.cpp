// Audio sources: sound files of any rate and channel count, and the sound server's capture.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/pocketsphinx/FileAudioSource.h"
#include "platform/pocketsphinx/PulseCaptureSource.h"
#include "support/SpeechAudio.h"

namespace kelvora {
namespace {

using testing::makeTemporaryFolder;
using testing::writeWav;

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
            const double value = 16000 * std::sin(2 * M_PI * 440 * i / c.rate);
            interleaved.push_back(static_cast<std::int16_t>(value));
            if (c.channels == 2) {
                interleaved.push_back(0);
            }
        }
        const std::string path = folder + "/tone.wav";
        ASSERT_TRUE(writeWav(path, interleaved, c.rate, c.channels));

        std::vector<std::int16_t> samples;
        std::string error;
        ASSERT_TRUE(FileAudioSource::load(path, samples, error)) << error;
        EXPECT_NEAR(static_cast<double>(samples.size()), 16000.0, 16.0) << c.rate;
        std::int16_t peak = 0;
        for (std::size_t i = 1000; i < samples.size() - 1000; ++i) {
            peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(samples[i])));
        }
        EXPECT_NEAR(peak, c.channels == 2 ? 8000 : 16000, 400) << c.rate << "x" << c.channels;

        FileAudioSource source(path);
        ASSERT_TRUE(source.open(error)) << error;
        EXPECT_EQ(source.fileRate(), c.rate);
        EXPECT_EQ(source.fileChannels(), c.channels);
        std::int16_t block[4000];
        std::size_t total = 0;
        std::size_t got = 0;
        while (source.read(block, 4000, got, error) == AudioSource::Status::Ok) {
            total += got;
        }
        EXPECT_EQ(total, samples.size()) << "a file reads to its end, then says so";
    }
    std::filesystem::remove_all(folder);
}

TEST(FileAudioSource, MissingUnreadableOrTelephoneBandFileIsAnError) {
    const std::string folder = makeTemporaryFolder("kelvora-audio");
    std::ofstream(folder + "/noise.wav") << "not a sound file";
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
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        std::int16_t block[160];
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
    server.play(std::vector<std::int16_t>(3200, 12000));
    // Within a second the constant block arrives between the noise floor.
    bool heard = false;
    std::int16_t block[160];
    for (int i = 0; i < 100 && !heard; ++i) {
        std::size_t got = 0;
        ASSERT_EQ(source.read(block, 160, got, error), AudioSource::Status::Ok) << error;
        heard = block[80] == 12000;
    }
    EXPECT_TRUE(heard);
    server.stop();
    // The server is gone: the stream fails instead of blocking for ever.
    std::size_t got = 0;
    AudioSource::Status status = AudioSource::Status::Ok;
    for (int i = 0; i < 400 && status == AudioSource::Status::Ok; ++i) {
        status = source.read(block, 160, got, error);
    }
    EXPECT_EQ(status, AudioSource::Status::Unavailable);
}

}  // namespace
}  // namespace kelvora
