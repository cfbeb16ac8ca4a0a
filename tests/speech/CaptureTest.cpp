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

    std::unique_ptr<PocketSphinxEngine> makeEngine(const std::string& address) {
        return std::make_unique<PocketSphinxEngine>(
            config_, ui_,
            [address]() -> std::unique_ptr<AudioSource> {
                return std::make_unique<PulseCaptureSource>(PrivateSoundServer::kSourceName,
                                                            address);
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

}  // namespace
}  // namespace kelvora::testing
