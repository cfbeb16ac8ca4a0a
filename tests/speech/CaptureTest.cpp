// The microphone path: the engine records from a PulseAudio server of the test's own whose
// source is fed from a FIFO, and copes with a server that is missing or comes later.

#include <gtest/gtest.h>

#include <thread>

#include "SpeechTestSupport.h"
#include "platform/pocketsphinx/PulseCaptureSource.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

struct StatusLog {
    std::vector<AudioInputStatus> reports;
};

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!speechToolsAvailable()) {
            GTEST_SKIP() << "espeak-ng or sox missing";
        }
        config_ = testConfig();
        config_.captureRetryMs = 200;
    }

    /// An engine capturing from `device` of the server at `address`; a device that delivers
    /// nothing for `stalledAfter` has stopped.
    std::unique_ptr<PocketSphinxEngine> makeEngine(
        const std::string& address, const std::string& device = PrivateSoundServer::kSourceName,
        std::chrono::milliseconds stalledAfter = PulseCaptureSource::kStalledAfter) {
        return std::make_unique<PocketSphinxEngine>(
            config_, ui_,
            [address, device, stalledAfter]() -> std::unique_ptr<AudioSource> {
                return std::make_unique<PulseCaptureSource>(device, address, stalledAfter);
            },
            [this](const AudioInputStatus& status) { log_.reports.push_back(status); });
    }

    /// Says `text` into the server's microphone and returns the values of the first
    /// recognition (waits up to 15 s).
    std::string sayAndHear(PrivateSoundServer& server, RecordingSink& sink,
                           const std::string& text) {
        SpeechClip clip;
        std::string error;
        EXPECT_TRUE(makeClip({text}, testVoices()[0], {.noiseDbfs = -70}, clip, error)) << error;
        const std::size_t before = sink.recognitions().size();
        server.play(clip.samples);
        ui_.runUntil([&] { return sink.recognitions().size() > before; }, 15000);
        const auto results = sink.recognitions();
        return results.size() > before ? describeValues(results[before]) : std::string("nothing");
    }

    PocketSphinxConfig config_;
    QueueDispatcher ui_;
    StatusLog log_;
};

TEST_F(Capture, SpeechIntoTheMicrophoneIsRecognised) {
    PrivateSoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    auto engine = makeEngine(server.address());
    auto context = engine->createContext(error);
    ASSERT_TRUE(context) << error;
    RecordingSink sink;
    context->SetEventSink(&sink);
    CommandGrammar grammar(*context);
    grammar.load({"reload", "next weapon", "throw grenade"});
    // A microphone that has been open a moment: the voice detector knows the room.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(sayAndHear(server, sink, "throw grenade"), "3");
    EXPECT_EQ(sayAndHear(server, sink, "reload"), "1");
    ASSERT_FALSE(log_.reports.empty());
    EXPECT_TRUE(log_.reports.front().available);
    EXPECT_EQ(log_.reports.front().warning, "") << "a 16 kHz microphone is fine";
}

TEST_F(Capture, MissingSoundServerIsReportedOnceAndPickedUpWhenItAppears) {
    PrivateSoundServer server;  // not started yet: its address leads nowhere
    auto engine = makeEngine(server.address());
    std::string error;
    auto context = engine->createContext(error);
    ASSERT_TRUE(context) << "a missing microphone is not a missing engine: " << error;
    RecordingSink sink;
    context->SetEventSink(&sink);
    CommandGrammar grammar(*context);
    grammar.load({"reload", "throw grenade"});

    // Several retries go by; the user hears about it once.
    ui_.runUntil([] { return false; }, 1000);
    ASSERT_EQ(log_.reports.size(), 1u);
    EXPECT_FALSE(log_.reports[0].available);
    EXPECT_FALSE(log_.reports[0].message.empty());

    ASSERT_TRUE(server.start(error)) << error;
    ASSERT_TRUE(ui_.runUntil([&] { return log_.reports.size() == 2; }, 5000));
    EXPECT_TRUE(log_.reports[1].available);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(sayAndHear(server, sink, "throw grenade"), "2");

    // The server goes away mid-session and comes back: reported, then recovered.
    server.stop();
    ASSERT_TRUE(ui_.runUntil([&] { return log_.reports.size() == 3; }, 5000));
    EXPECT_FALSE(log_.reports[2].available);
    ASSERT_TRUE(server.start(error)) << error;
    ASSERT_TRUE(ui_.runUntil([&] { return log_.reports.size() == 4; }, 5000));
    EXPECT_TRUE(log_.reports[3].available);
}

TEST_F(Capture, AMicrophoneThatGoesQuietIsReportedAndHeardAgainWhenItResumes) {
    PrivateSoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    auto engine = makeEngine(server.address(), PrivateSoundServer::kSourceName,
                             std::chrono::milliseconds(500));
    auto context = engine->createContext(error);
    ASSERT_TRUE(context) << error;
    RecordingSink sink;
    context->SetEventSink(&sink);
    CommandGrammar grammar(*context);
    grammar.load({"reload", "throw grenade"});
    ASSERT_TRUE(ui_.runUntil([&] { return log_.reports.size() == 1; }, 10000));
    EXPECT_TRUE(log_.reports[0].available) << log_.reports[0].message;

    // No error from the server, no sound either; reopening finds the same silence, and the
    // user hears about it once.
    server.stallFeed(true);
    ASSERT_TRUE(ui_.runUntil([&] { return log_.reports.size() == 2; }, 10000));
    EXPECT_FALSE(log_.reports[1].available);
    EXPECT_NE(log_.reports[1].message.find("stopped delivering sound"), std::string::npos)
        << log_.reports[1].message;
    ui_.runUntil([] { return false; }, 1500);
    EXPECT_EQ(log_.reports.size(), 2u) << "reopened, still quiet: nothing new to say";

    server.stallFeed(false);
    ASSERT_TRUE(ui_.runUntil([&] { return log_.reports.size() == 3; }, 10000));
    EXPECT_TRUE(log_.reports[2].available);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(sayAndHear(server, sink, "throw grenade"), "2");
}

TEST_F(Capture, StopsAtOnceWhileTheMicrophoneHasStalled) {
    PrivateSoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    // The source would wait minutes before giving up on the device.
    auto engine =
        makeEngine(server.address(), PrivateSoundServer::kSourceName, std::chrono::minutes(5));
    auto context = engine->createContext(error);
    ASSERT_TRUE(context) << error;
    CommandGrammar grammar(*context);
    grammar.load({"reload", "throw grenade"});
    ASSERT_TRUE(ui_.runUntil([&] { return !log_.reports.empty(); }, 10000));
    ASSERT_TRUE(log_.reports[0].available) << log_.reports[0].message;

    server.stallFeed(true);
    // The worker drains what was buffered, then waits for the device.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stopping = std::chrono::steady_clock::now();
    context.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
}

TEST_F(Capture, AMicrophoneAtATelephoneRateIsHeardAndTheUserToldWhy) {
    PrivateSoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    ASSERT_TRUE(server.control(
        "load-module module-null-source source_name=kelvora_headset rate=8000", error))
        << error;
    auto engine = makeEngine(server.address(), "kelvora_headset");
    auto context = engine->createContext(error);
    ASSERT_TRUE(context) << error;
    CommandGrammar grammar(*context);
    grammar.load({"reload"});
    ASSERT_TRUE(ui_.runUntil([&] { return !log_.reports.empty(); }, 10000));
    const AudioInputStatus& status = log_.reports[0];
    EXPECT_TRUE(status.available) << "listening goes on: " << status.message;
    EXPECT_NE(status.warning.find("microphone kelvora_headset records at 8000 Hz"),
              std::string::npos)
        << status.warning;
}

}  // namespace
}  // namespace kelvora::testing
