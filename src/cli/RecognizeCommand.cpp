// kelvora-cli recognize: runs the real speech engine over sound files with the grammar the
// program builds from a list, and reports every recognition the recogniser accepts: what was
// said, when the engine decided it, and the input it played (into the X display, or with
// --dry-run into a recorder).

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Commands.h"
#include "model/cls_command.h"
#include "platform/Dialogs.h"
#include "platform/Dispatcher.h"
#include "platform/SteadyClock.h"
#include "platform/StopOnSignal.h"
#include "platform/fake/FakeInputRecorder.h"
#include "platform/fake/FakeKeyState.h"
#include "platform/fake/FakeKeyboardLayout.h"
#include "platform/pocketsphinx/FileAudioSource.h"
#include "platform/pocketsphinx/PocketSphinxEngine.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11InputInjector.h"
#include "platform/x11/X11KeyState.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "speech/cls_speech.h"

namespace kelvora::cli {

namespace {

constexpr const char* kUsage = "recognize LIST AUDIO... [--dry-run] [--ptt] [--realtime] [--json]";
// The same address as the program's default (the no-engine message names it).
constexpr const char* kWebSiteAddress = "https://kelvora.example/";

struct RecognizeArguments {
    std::string list;
    std::vector<std::string> audio;
    bool dryRun = false;
    bool pushToTalk = false;
    bool realtime = false;
    bool json = false;
};

std::optional<RecognizeArguments> parseArguments(const std::vector<std::string>& args) {
    RecognizeArguments parsed;
    std::vector<std::string> positional;
    for (const std::string& arg : args) {
        if (arg == "--dry-run") {
            parsed.dryRun = true;
        } else if (arg == "--ptt") {
            parsed.pushToTalk = true;
        } else if (arg == "--realtime") {
            parsed.realtime = true;
        } else if (arg == "--json") {
            parsed.json = true;
        } else if (arg.starts_with("--")) {
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2) {
        return std::nullopt;
    }
    parsed.list = positional.front();
    parsed.audio.assign(positional.begin() + 1, positional.end());
    return parsed;
}

/// The tool's user-interface thread: the engine's worker posts its events here and the main
/// thread runs them in order. Before each task it calls `beforeTask`.
class EventLoop : public Dispatcher {
public:
    void post(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

    /// Runs posted tasks until `done()` is true or `interrupted` is set.
    void runUntil(const std::function<bool()>& done, const std::atomic<bool>& interrupted) {
        while (!done() && !interrupted.load()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                // Wakes now and then to see an interruption that posted nothing.
                ready_.wait_for(lock, std::chrono::milliseconds(50),
                                [this] { return !tasks_.empty(); });
                if (tasks_.empty()) {
                    continue;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            if (beforeTask) {
                beforeTask();
            }
            task();
        }
    }

    std::function<void()> beforeTask;

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

/// Passes every event on to the injector that sends it, and keeps a copy timed from the start
/// of the task being run, for the report.
class LoggingInjector : public InputInjector {
public:
    LoggingInjector(InputInjector& target, Clock& clock) : target_(target), clock_(clock) {}

    void keybd_event(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags,
                     std::uintptr_t extraInfo) override {
        events_.push_back({.time = clock_.now() - origin_,
                           .kind = RecordedEvent::Kind::Key,
                           .virtualKey = virtualKey,
                           .scanCode = scanCode,
                           .flags = flags});
        target_.keybd_event(virtualKey, scanCode, flags, extraInfo);
    }

    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::int32_t data,
                     std::uintptr_t extraInfo) override {
        events_.push_back({.time = clock_.now() - origin_,
                           .kind = RecordedEvent::Kind::Mouse,
                           .flags = flags,
                           .dx = dx,
                           .dy = dy,
                           .data = data});
        target_.mouse_event(flags, dx, dy, data, extraInfo);
    }

    void releaseAll() override { target_.releaseAll(); }

    /// Starts a new log with its times counted from now.
    void restart() {
        origin_ = clock_.now();
        events_.clear();
    }

    std::vector<std::string> traceLines() const {
        std::vector<std::string> lines;
        for (const RecordedEvent& event : events_) {
            lines.push_back(FakeInputRecorder::formatEvent(event));
        }
        return lines;
    }

private:
    InputInjector& target_;
    Clock& clock_;
    Clock::Duration origin_{};
    std::vector<RecordedEvent> events_;
};

/// The tool's message boxes: printed on the error stream, answered with their first button.
class TerminalDialogs : public Dialogs {
public:
    explicit TerminalDialogs(std::ostream& err) : err_(err) {}

    MessageAnswer showMessage(const std::string& text, const std::string& title,
                              MessageIcon /*icon*/, MessageButtons buttons) override {
        std::string plain;  // a terminal breaks lines at LF alone
        for (char c : text) {
            if (c != '\r') {
                plain += c;
            }
        }
        err_ << "kelvora-cli: " << title << ": " << plain << "\n";
        return buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel
                   ? MessageAnswer::Yes
                   : MessageAnswer::Ok;
    }

    std::optional<std::string> showFileDialog(const FileDialogRequest& /*request*/) override {
        return std::nullopt;
    }

private:
    std::ostream& err_;
};

/// The tool reads no joystick: the player asks for one only for a joystick activation input,
/// which then reads as not held.
class NoJoysticks : public JoystickDriver {
public:
    std::uint32_t joyGetNumDevs() override { return 0; }
    std::uint32_t joyGetPosEx(std::uint32_t, JOYINFOEX&) override { return JOYERR_UNPLUGGED; }
};

/// Hands out the engine's contexts and keeps the last one, whose file decoding the tool drives
/// while the recogniser owns it.
class ContextKeepingEngine : public SpeechEngine {
public:
    explicit ContextKeepingEngine(PocketSphinxEngine& engine) : engine_(engine) {}

    std::unique_ptr<RecoContext> CreateSharedRecoContext(std::string& error) override {
        std::unique_ptr<PocketSphinxRecoContext> context = engine_.createContext(error);
        last_ = context.get();
        return context;
    }

    PocketSphinxRecoContext* last() const { return last_; }

private:
    PocketSphinxEngine& engine_;
    PocketSphinxRecoContext* last_ = nullptr;
};

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

/// The input side of a run: the X display, or a recorder on a virtual clock.
struct InputBackends {
    std::unique_ptr<Clock> clock;
    std::unique_ptr<X11Display> display;
    std::unique_ptr<KeyboardLayout> layout;
    std::unique_ptr<KeyState> keyState;
    std::unique_ptr<InputInjector> injector;
};

std::optional<InputBackends> makeInput(bool dryRun, std::ostream& err) {
    InputBackends input;
    if (dryRun) {
        input.clock = std::make_unique<VirtualClock>();
        input.layout = std::make_unique<FakeKeyboardLayout>();
        input.keyState = std::make_unique<FakeKeyState>();
        input.injector = std::make_unique<FakeInputRecorder>(*input.clock);
        return input;
    }
    std::string error;
    input.display = X11Display::open("", error);
    if (!input.display) {
        err << "kelvora-cli: " << error << "\n";
        return std::nullopt;
    }
    if (const std::string missing = input.display->missingExtensions(); !missing.empty()) {
        err << "kelvora-cli: the X server lacks " << missing << "\n";
        return std::nullopt;
    }
    input.clock = std::make_unique<SteadyClock>();
    input.layout = std::make_unique<X11KeyboardLayout>(*input.display);
    input.keyState = std::make_unique<X11KeyState>(*input.display);
    input.injector = std::make_unique<X11InputInjector>(*input.display);
    return input;
}

}  // namespace

int runRecognize(const Invocation& call) {
    const std::optional<RecognizeArguments> arguments = parseArguments(call.args);
    if (!arguments) {
        call.err << "usage: kelvora-cli " << kUsage << "\n";
        return kExitUsage;
    }
    cls_command model;
    std::string error;
    if (!model.LoadCommands(arguments->list, error)) {
        call.err << "kelvora-cli: cannot read " << error << "\n";
        return kExitFailure;
    }
    for (const std::string& file : arguments->audio) {
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(file, ignored)) {
            call.err << "kelvora-cli: " << file << ": no such file\n";
            return kExitFailure;
        }
    }

    std::optional<InputBackends> input = makeInput(arguments->dryRun, call.err);
    if (!input) {
        return kExitFailure;
    }
    auto* steadyClock = dynamic_cast<SteadyClock*>(input->clock.get());
    EventLoop loop;
    StopOnSignal stopper([&loop, steadyClock] {
        if (steadyClock != nullptr) {
            steadyClock->requestStop();
        }
        loop.post([] {});
    });

    // Audio arrives only from the files: no microphone is opened. Nor is the microphone's saved
    // cepstral mean read or written: a run depends on its files alone, and file audio would
    // spoil the estimate the program keeps for the microphone.
    bool audioFailed = false;
    PocketSphinxEngine sphinx(
        PocketSphinxConfig{}, loop, [] { return std::unique_ptr<AudioSource>(); },
        [&](const AudioInputStatus& status) {
            if (!status.available) {
                call.err << "kelvora-cli: " << status.message << "\n";
                audioFailed = true;
            }
        });
    ContextKeepingEngine engine(sphinx);
    LoggingInjector injector(*input->injector, *input->clock);
    TerminalDialogs dialogs(call.err);
    NoJoysticks joysticks;
    bool terminated = false;

    cls_speech speech(SpeechServices{
        .engine = engine,
        .injector = injector,
        .layout = *input->layout,
        .keyState = *input->keyState,
        .clock = *input->clock,
        .joystickDriver = joysticks,
        .dialogs = dialogs,
        .terminate = [&terminated] { terminated = true; },
        .webSiteAddress = kWebSiteAddress,
    });
    // The grammar, built as the editor window builds it when it opens a list.
    if (!speech.InitRecognition()) {
        return kExitFailure;
    }
    for (std::int32_t k = 1; k <= model.commandCount(); ++k) {
        speech.LoadGrammarItem(model.command(k)->commandString, static_cast<std::int16_t>(k));
    }
    speech.CommitGrammar();
    speech.oCommandSet = &model;
    speech.vActivationType = model.vActivationType;
    speech.vActivationKey = model.vActivationKey;
    PocketSphinxRecoContext& context = *engine.last();
    context.waitForGrammar();

    std::string currentFile;
    speech.RecognizedOutcome = [&](const RecognitionOutcome& outcome) {
        // The report lists what was played: the player's thread plays it first.
        speech.WaitUntilPlayed();
        const RecognitionResult& result = outcome.result;
        if (arguments->json) {
            nlohmann::ordered_json line;
            line["file"] = currentFile;
            line["speechEndMs"] = result.speechEndMs;
            line["decidedMs"] = result.decidedMs;
            line["text"] = outcome.text;
            line["properties"] = nlohmann::ordered_json::array();
            for (const PhraseProperty& property : result.Properties) {
                line["properties"].push_back({{"name", property.Name},
                                              {"value", property.Value},
                                              {"confidence", property.Confidence}});
            }
            line["accepted"] = nlohmann::ordered_json::array();
            for (const PhraseProperty& property : outcome.accepted) {
                line["accepted"].push_back(property.Value);
            }
            line["events"] = injector.traceLines();
            call.out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        } else {
            call.out << currentFile << " " << result.speechEndMs << " " << result.decidedMs << " "
                     << quoted(outcome.text);
            for (const PhraseProperty& property : outcome.accepted) {
                call.out << " " << property.Value << ":" << property.Confidence;
            }
            call.out << "\n";
        }
        call.out.flush();
    };
    loop.beforeTask = [&injector] { injector.restart(); };

    // Always-on listening hears every file as one stretch of a quiet room; push-to-talk
    // presses the key at the start of each file and releases it at its end.
    if (arguments->pushToTalk) {
        speech.PauseRecognition();
    } else {
        speech.ResumeRecognition();
    }
    const auto pacing = arguments->realtime ? FileAudioSource::Pacing::Realtime
                                            : FileAudioSource::Pacing::AsFastAsDecoded;
    for (const std::string& file : arguments->audio) {
        currentFile = file;
        if (arguments->pushToTalk) {
            speech.ResumeRecognition();
        }
        bool done = false;
        context.decodeSource(std::make_unique<FileAudioSource>(file, pacing),
                             arguments->pushToTalk
                                 ? PocketSphinxRecoContext::EndOfAudio::EndUtterance
                                 : PocketSphinxRecoContext::EndOfAudio::KeepListening,
                             [&done] { done = true; });
        loop.runUntil([&done] { return done; }, stopper.stopped());
        if (arguments->pushToTalk) {
            speech.PauseRecognition();
        }
        if (stopper.stopped()) {
            break;
        }
    }

    // The player lets go of what it holds first, so that no release of its own follows the last.
    speech.WaitUntilPlayed();
    input->injector->releaseAll();
    if (stopper.stopped()) {
        call.err << "kelvora-cli: stopped by "
                 << (stopper.signal() == SIGINT ? "SIGINT" : "SIGTERM")
                 << "; every key and button released\n";
        return 128 + stopper.signal();
    }
    return audioFailed || terminated ? kExitFailure : kExitOk;
}

}  // namespace kelvora::cli
