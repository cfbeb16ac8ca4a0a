// From a voice at the microphone to keystrokes in an X window, through every real part: a
// sound server of the test's own whose microphone is fed from a FIFO, the capture source on
// libpulse, the engine, the recogniser and its player, the XTest injector, and a second X
// client that sees what the server delivered.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SpeechTestSupport.h"
#include "model/cls_command.h"
#include "platform/SteadyClock.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeJoystickDriver.h"
#include "platform/pocketsphinx/PocketSphinxEngine.h"
#include "platform/pocketsphinx/PulseCaptureSource.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11InputInjector.h"
#include "platform/x11/X11KeyState.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "speech/cls_speech.h"
#include "support/SpeechAudio.h"
#include "support/XEventRecorder.h"

namespace kelvora {
namespace {

using Clip = kelvora::testing::SpeechClip;

std::int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

/// Passes the engine through untouched and keeps a line for every event its contexts raise, so
/// that a failure can say what the engine heard.
class ObservedEngine : public SpeechEngine {
public:
    explicit ObservedEngine(SpeechEngine& engine) : engine_(engine) {}

    std::unique_ptr<RecoContext> CreateSharedRecoContext(std::string& error) override {
        std::unique_ptr<RecoContext> context = engine_.CreateSharedRecoContext(error);
        if (context == nullptr) {
            return nullptr;
        }
        return std::make_unique<Context>(std::move(context), log_);
    }

    std::string log() const {
        std::string text;
        for (const std::string& line : log_) {
            text += "\n  " + line;
        }
        return text.empty() ? " nothing" : text;
    }

private:
    class Context : public RecoContext, private RecoContextEvents {
    public:
        Context(std::unique_ptr<RecoContext> inner, std::vector<std::string>& log)
            : inner_(std::move(inner)), log_(log) {}
        ~Context() override { inner_->SetEventSink(nullptr); }

        void SetEventSink(RecoContextEvents* sink) override {
            sink_ = sink;
            inner_->SetEventSink(sink != nullptr ? this : nullptr);
        }
        SpeechGrammar* CreateGrammar(std::int32_t id) override { return inner_->CreateGrammar(id); }
        void SetRecognizerState(RecognizerStateValue state) override {
            inner_->SetRecognizerState(state);
        }
        bool IsUISupported(const std::string& type) override { return inner_->IsUISupported(type); }
        void DisplayUI(std::uintptr_t owner, const std::string& title,
                       const std::string& type) override {
            inner_->DisplayUI(owner, title, type);
        }

    private:
        void PhraseStart(std::int32_t stream, std::int64_t position) override {
            log_.push_back("phrase start at byte " + std::to_string(position));
            sink_->PhraseStart(stream, position);
        }
        void Interference(std::int32_t stream, std::int64_t position, int kind) override {
            log_.push_back("interference " + std::to_string(kind));
            sink_->Interference(stream, position, kind);
        }
        void Recognition(std::int32_t stream, std::int64_t position, int type,
                         const RecognitionResult& result) override {
            log_.push_back("recognition \"" + result.text + "\" " +
                           kelvora::testing::describeValues(result, true));
            sink_->Recognition(stream, position, type, result);
        }

        std::unique_ptr<RecoContext> inner_;
        std::vector<std::string>& log_;
        RecoContextEvents* sink_ = nullptr;
    };

    SpeechEngine& engine_;
    std::vector<std::string> log_;
};

KeyRecord key(const std::string& name, bool ctrl = false) {
    KeyRecord record;
    record.keyString = name;
    record.keyHold = 0;
    record.keyDelay = 0;
    record.keyRepeat = 1;
    record.keyCtrl = ctrl ? 1 : 0;
    return record;
}

std::string describe(const test::RecordedEvent& event) {
    using Type = test::RecordedEvent::Type;
    switch (event.type) {
        case Type::kKeyPress:
            return "press " + event.keysym;
        case Type::kKeyRelease:
            return "release " + event.keysym;
        case Type::kButtonPress:
            return "press button " + std::to_string(event.code);
        case Type::kButtonRelease:
            return "release button " + std::to_string(event.code);
        case Type::kMotion:
            return "motion";
    }
    return {};
}

TEST(EndToEnd, SpokenCommandsBecomeKeystrokesInTheXWindow) {
    const char* displayName = std::getenv("DISPLAY");
    if (displayName == nullptr || *displayName == '\0') {
        GTEST_SKIP() << "needs an X display";
    }
    if (!onPath("pulseaudio") || !kelvora::testing::speechToolsAvailable()) {
        GTEST_SKIP() << "needs pulseaudio, espeak-ng and sox";
    }

    // The voice, made before anything listens.
    const kelvora::testing::SpeechVoice voice = kelvora::testing::testVoices().front();
    kelvora::testing::ClipOptions options;
    options.gapSeconds = 0.3;  // two commands with a breath between them
    Clip warmUp;
    Clip spoken;
    std::string error;
    ASSERT_TRUE(kelvora::testing::makeClip({"wave"}, voice, {}, warmUp, error)) << error;
    ASSERT_TRUE(kelvora::testing::makeClip({"jump", "reload"}, voice, options, spoken, error))
        << error;

    // The microphone.
    kelvora::testing::PrivateSoundServer server;
    ASSERT_TRUE(server.start(error)) << error;

    // The X side: the program's connection and a second client that watches.
    std::unique_ptr<X11Display> display = X11Display::open("", error);
    ASSERT_TRUE(display) << error;
    ASSERT_EQ(display->missingExtensions(), "");
    test::XEventRecorder watcher;
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    X11KeyboardLayout layout(*display);
    X11KeyState keyState(*display);
    X11InputInjector injector(*display);
    SteadyClock clock;

    // The program's side, wired as the program wires it.
    kelvora::testing::QueueDispatcher ui;
    std::vector<AudioInputStatus> audio;
    PocketSphinxConfig config = kelvora::testing::testConfig();
    config.adaptToSpeaker = true;  // one speaker, as in the program
    PocketSphinxEngine sphinx(
        config, ui,
        [address = server.address()] {
            return std::make_unique<PulseCaptureSource>(
                kelvora::testing::PrivateSoundServer::kSourceName, address);
        },
        [&audio](const AudioInputStatus& status) { audio.push_back(status); });
    ObservedEngine engine(sphinx);
    FakeDialogs dialogs;
    dialogs.onUnexpected([](const std::string& what) { ADD_FAILURE() << what; });
    FakeJoystickDriver joysticks;
    cls_speech speech(SpeechServices{
        .engine = engine,
        .injector = injector,
        .layout = layout,
        .keyState = keyState,
        .clock = clock,
        .joystickDriver = joysticks,
        .dialogs = dialogs,
        .terminate = [] { ADD_FAILURE() << "termination requested"; },
        .webSiteAddress = "https://kelvora.example",
    });
    std::string heard;
    speech.Recognized = [&heard](const std::string& text) { heard += text; };

    cls_command model;
    model.cCommands = {{"reload", 0}, {"jump", 0}, {"wave", 0}};
    model.cKeys = {{key("r")}, {key("a", true)}, {}};
    ASSERT_TRUE(speech.InitRecognition());
    for (std::int32_t k = 1; k <= model.commandCount(); ++k) {
        speech.LoadGrammarItem(model.cCommands[k - 1].commandString, static_cast<std::int16_t>(k));
    }
    speech.CommitGrammar();
    speech.oCommandSet = &model;
    speech.ResumeRecognition();

    ASSERT_TRUE(ui.runUntil([&] { return !audio.empty(); }, 15000))
        << "the capture source never reported";
    ASSERT_TRUE(audio.back().available) << audio.back().message;

    // A microphone that has been open a moment: the voice detector has learnt the room. And
    // the engine has heard this voice before: a fresh engine starts from a default cepstral
    // mean far from it and loses the first word it hears (the program starts from the mean it
    // saved on its last run). A command without keystrokes settles it; whether that one is
    // recognised is not checked.
    ui.runUntil([] { return false; }, 3000);
    server.play(warmUp.samples);
    ui.runUntil([&] { return !heard.empty(); }, 4000);
    heard.clear();
    display->sync();
    watcher.clear();

    const std::int64_t playedAtMs = monotonicMs();
    server.play(spoken.samples);
    ASSERT_TRUE(ui.runUntil([&] { return heard.find("reload") != std::string::npos; }, 15000))
        << "the engine reported:" << engine.log();

    // Whether the engine took the two commands as one utterance or two, they play in the order
    // said, each complete with its 30 ms steps.
    EXPECT_EQ(heard, "jump reload ") << "the engine reported:" << engine.log();
    speech.WaitUntilPlayed();
    display->sync();
    const std::vector<test::RecordedEvent> events = watcher.events();
    std::vector<std::string> seen;
    for (const test::RecordedEvent& event : events) {
        seen.push_back(describe(event));
    }
    ASSERT_EQ(seen, (std::vector<std::string>{"press Control_L", "press a", "release a",
                                              "release Control_L", "press r", "release r"}));
    // Every step is scheduled from the start of playing, so an event sent late shortens the
    // step after it; but none comes before its time: Ctrl, 30 ms, A, 30 ms, release, 30 ms,
    // Ctrl up, 30 ms after the record, R, 30 ms, release. (A few ms allow for a first event
    // that was itself late.)
    const std::uint64_t planned[] = {0, 30, 60, 90, 120, 150};
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_GE(events[i].timeMs - events[0].timeMs + 10, planned[i]) << seen[i];
    }

    // Not a goal checked here (the benchmark measures latency): how long after the voice
    // ended at the microphone the last command's key reached the X server. (The first command
    // may well have played while the second was still being said.) The clip starts within one
    // 10 ms block of being queued, the feed carrying only the noise floor before it.
    const std::int64_t speechEnd = playedAtMs + spoken.speechEndMs;
    ::testing::Test::RecordProperty(
        "speechEndToLastCommandKeyMs",
        std::to_string(static_cast<std::int64_t>(events[4].timeMs) - speechEnd));
    watcher.releaseEverything();
}

}  // namespace
}  // namespace kelvora
