// How fast held keys come up when a run of Kelvora ends or is stopped, seen from a second X
// client (the tests' XEventRecorder):
//
//   bench_release guardian [--program cli|kelvora] [--tries N]
//     Starts the program holding Shift+X for a minute, kills it with SIGKILL and times how long
//     until no key is down any more: the guardian's release time. N tries (20), worst case.
//   bench_release stop-key [--program cli|kelvora] [--at S,S,...]
//     Starts a 60-second macro (Shift+W held 940 ms, sixty times) and presses the stop key
//     (Pause) through XTEST S seconds into it (5,15,30,45,55): the time until no key is down.
//
// "cli" is `kelvora-cli play`; "kelvora" is the program on the scripted speech engine, which
// says the macro's command as soon as the list listens. Run under an X server
// (scripts/bench-release starts a private Xvfb). Times are from just before the kill or the
// press to the first look at the server's key state that finds every key up (polled every
// 0.2 ms); the server's own time stamps of the press/kill and release events are shown too.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/XEventRecorder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kelvora::test::RecordedEvent;
using kelvora::test::XEventRecorder;

constexpr unsigned long kPauseKeysym = 0xff13;

double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Options {
    std::string mode;
    std::string program = "cli";
    int tries = 20;
    std::vector<double> at{5, 15, 30, 45, 55};
};

/// One started run of the program under test, in a folder of its own.
class Run {
public:
    Run(const Options& options, const std::string& list, bool stopKey) {
        folder_ =
            fs::temp_directory_path() / ("kelvora-bench-release-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        for (const char* sub : {"runtime", "config", "state"}) {
            fs::create_directories(folder_ / sub);
        }
        const fs::path listPath = folder_ / "bench.lcl";
        std::ofstream(listPath, std::ios::binary) << list;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            environment.emplace_back(*variable);
        }
        if (options.program == "kelvora") {
            const fs::path script = folder_ / "speech.txt";
            std::ofstream(script) << "go\n";
            arguments = {KELVORA_PROGRAM_PATH, "-LIST:\"" + listPath.string() + "\""};
            environment.push_back("XDG_RUNTIME_DIR=" + (folder_ / "runtime").string());
            environment.push_back("XDG_CONFIG_HOME=" + (folder_ / "config").string());
            environment.push_back("XDG_STATE_HOME=" + (folder_ / "state").string());
            environment.push_back("KELVORA_SPEECH_ENGINE=scripted");
            environment.push_back("KELVORA_SPEECH_SCRIPT=" + script.string());
            environment.push_back("QT_QPA_PLATFORM=xcb");
            if (!stopKey) {
                fs::create_directories(folder_ / "config" / "KELVORA");
                std::ofstream(folder_ / "config" / "KELVORA" / "KELVORA.conf")
                    << "[playback]\nstop-key=none\n";
            }
        } else {
            arguments = {KELVORA_CLI_PATH, "play", listPath.string(), "1"};
            if (!stopKey) {
                arguments.emplace_back("--stop-key=none");
            }
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    ~Run() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(folder_);
    }

    pid_t pid() const { return pid_; }
    void kill(int signal) { ::kill(pid_, signal); }
    void reap() {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
};

bool waitForKeysDown(XEventRecorder& watcher, std::size_t count, double timeoutMs) {
    const double deadline = monotonicMs() + timeoutMs;
    while (watcher.keycodesDown().size() < count) {
        if (monotonicMs() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Milliseconds from `from` until the server has no key down; negative after 5 s.
double msUntilAllUp(XEventRecorder& watcher, double from) {
    for (;;) {
        if (watcher.keycodesDown().empty()) {
            return monotonicMs() - from;
        }
        if (monotonicMs() - from > 5000) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

/// Server time of the last key release recorded (0 when none).
std::uint64_t lastReleaseMs(XEventRecorder& watcher, unsigned except) {
    std::uint64_t last = 0;
    for (const RecordedEvent& event : watcher.events()) {
        if (event.type == RecordedEvent::Type::kKeyRelease && event.code != except) {
            last = std::max(last, event.timeMs);
        }
    }
    return last;
}

void summarise(const char* what, std::vector<double> times) {
    if (times.empty()) {
        return;
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (const double time : times) {
        sum += time;
    }
    std::printf("%s: %zu tries, median %.2f ms, mean %.2f ms, worst %.2f ms\n", what, times.size(),
                times[times.size() / 2], sum / static_cast<double>(times.size()), times.back());
}

int guardian(const Options& options, XEventRecorder& watcher) {
    const std::string list = "COMMAND go\r\nKEY x\r\nHOLD=60000\r\nSHIFT=1\r\nCTRL=\r\nALT=\r\n";
    std::vector<double> times;
    for (int attempt = 1; attempt <= options.tries; ++attempt) {
        watcher.releaseEverything();
        Run run(options, list, false);
        if (run.pid() < 0 || !waitForKeysDown(watcher, 2, 20000)) {
            std::fprintf(stderr, "try %d: the program did not start holding\n", attempt);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        watcher.clear();
        const double killedAt = monotonicMs();
        run.kill(SIGKILL);
        const double ms = msUntilAllUp(watcher, killedAt);
        run.reap();
        const std::uint64_t released = lastReleaseMs(watcher, 0);
        std::printf(
            "try %2d: all keys up %.2f ms after SIGKILL (server time of the last "
            "release: %+.0f ms)\n",
            attempt, ms, static_cast<double>(released) - killedAt);
        if (ms < 0) {
            std::printf("  keys still down after 5 s\n");
            return 1;
        }
        times.push_back(ms);
    }
    summarise(("guardian release after SIGKILL (" + options.program + ")").c_str(), times);
    return 0;
}

int stopKey(const Options& options, XEventRecorder& watcher) {
    const std::string list =
        "COMMAND go\r\nKEY w\r\nHOLD=940\r\nREPEAT=60\r\nSHIFT=1\r\nCTRL=\r\nALT=\r\n";
    const unsigned pause = watcher.keycodeOfKeysym(kPauseKeysym);
    std::vector<double> times;
    for (const double at : options.at) {
        watcher.releaseEverything();
        Run run(options, list, true);
        if (run.pid() < 0 || !waitForKeysDown(watcher, 1, 20000)) {
            std::fprintf(stderr, "the program did not start the macro\n");
            return 1;
        }
        const double started = monotonicMs();
        // Sleep to the moment, then wait until the macro holds its keys (not in a 30 ms gap).
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(at * 1e6)));
        waitForKeysDown(watcher, 2, 2000);
        watcher.clear();
        const double pressedAt = monotonicMs();
        watcher.xtestKey(pause, true);
        watcher.xtestKey(pause, false);
        const double ms = msUntilAllUp(watcher, pressedAt);
        std::uint64_t pressServer = 0;
        for (const RecordedEvent& event : watcher.events()) {
            if (event.type == RecordedEvent::Type::kKeyPress && event.code == pause) {
                pressServer = event.timeMs;
            }
        }
        const std::uint64_t released = lastReleaseMs(watcher, pause);
        std::printf(
            "%5.1f s into the macro (%.1f s measured): all keys up %.2f ms after the "
            "press (server times: %+.0f ms)\n",
            at, (pressedAt - started) / 1000.0, ms,
            static_cast<double>(released) - static_cast<double>(pressServer));
        if (ms < 0) {
            std::printf("  keys still down after 5 s\n");
            return 1;
        }
        times.push_back(ms);
        run.kill(SIGTERM);
        run.reap();
    }
    summarise(("stop key release during a 60-second macro (" + options.program + ")").c_str(),
              times);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--program" || arg == "--tries" || arg == "--at") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--program") {
                options.program = value;
            } else if (arg == "--tries") {
                options.tries = std::atoi(value.c_str());
            } else {
                options.at.clear();
                std::stringstream list(value);
                for (std::string item; std::getline(list, item, ',');) {
                    options.at.push_back(std::atof(item.c_str()));
                }
            }
        } else if (options.mode.empty()) {
            options.mode = arg;
        } else {
            options.mode.clear();
            break;
        }
    }
    if ((options.mode != "guardian" && options.mode != "stop-key") ||
        (options.program != "cli" && options.program != "kelvora")) {
        std::fprintf(stderr,
                     "usage: bench_release guardian|stop-key [--program cli|kelvora] "
                     "[--tries N] [--at S,S,...]\n");
        return 2;
    }
    XEventRecorder watcher;
    if (!watcher.ok()) {
        std::fprintf(stderr, "bench_release: %s\n", watcher.error().c_str());
        return 1;
    }
    const int result =
        options.mode == "guardian" ? guardian(options, watcher) : stopKey(options, watcher);
    watcher.releaseEverything();
    return result;
}
