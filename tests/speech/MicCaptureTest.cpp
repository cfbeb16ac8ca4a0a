// The engine's side of the microphone dialog against a private sound server whose only source
// is fed from a FIFO: the source list, the level reports of the engine's own capture, and the
// switch to another capture device between utterances.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "SpeechTestSupport.h"
#include "platform/fake/FakeSettingsStore.h"
#include "platform/fake/RecordingEngineDialogs.h"
#include "support/ScopedEnvironment.h"
#include "support/SpeechAudio.h"

namespace kelvora::testing {
namespace {

bool pulseAudioInstalled() {
    // The shell's lookup exits with 0 only when it finds the program; no server is started by
    // asking.
    return std::system("command -v pulseaudio >/dev/null 2>&1") == 0;
}

std::vector<std::int16_t> tone(double seconds, double rmsDbfs) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
    // A sine's peak is the square root of two times its RMS, about 3 dB more. For -12 dBFS that is
    // 32768 * 0.251 * 1.414, about 11640, or -9 dBFS.
    const double peak = 32768.0 * std::pow(10.0, rmsDbfs / 20.0) * std::sqrt(2.0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Clamped before the cast, since a value outside the 16-bit range cannot be converted. At
        // 0 dBFS RMS the peak would be 46341, so the wave is cut flat at full scale.
        samples[i] = static_cast<std::int16_t>(std::clamp(
            peak * std::sin(2 * 3.14159265358979 * 440 * i / 16000.0), -32768.0, 32767.0));
    }
    return samples;
}

TEST(EngineCapture, ListsSourcesReportsLevelsAndFollowsTheChosenDevice) {
    if (!pulseAudioInstalled()) {
        GTEST_SKIP() << "needs pulseaudio";
    }
    PrivateSoundServer server;
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    // PulseAudio clients take their server from this variable. It is set before the engine exists
    // and outlives it, which keeps the capture off the user's own sound server.
    const ScopedEnvironment session("PULSE_SERVER", server.address());

    QueueDispatcher ui;
    FakeSettingsStore settings;
    RecordingEngineDialogs dialogs;
    PocketSphinxConfig config = testConfig();
    config.captureRetryMs = 200;
    // No source factory: the engine captures from the capture-device setting, as the program's.
    PocketSphinxEngine engine(config, ui, {}, {}, &dialogs, [&settings](PocketSphinxConfig& c) {
        // Carries values from the store into the engine's configuration; the device changes saved
        // further down take effect by this route.
        std::vector<std::string> problems;
        readSpeechSettings(settings, c, problems);
    });
    auto context = engine.createContext(error);
    ASSERT_TRUE(context) << error;

    // A failed ASSERT inside this function leaves only the function, so the test still goes on to
    // release the context and stop the server.
    dialogs.onShow = [&](const std::string&, EngineDialogHost& host) {
        std::vector<CaptureSourceInfo> sources;
        ASSERT_TRUE(host.captureSources(sources, error)) << error;
        const auto mic = std::find_if(sources.begin(), sources.end(), [](const auto& s) {
            return s.name == PrivateSoundServer::kSourceName;
        });
        ASSERT_NE(mic, sources.end());
        EXPECT_TRUE(mic->isDefault);
        EXPECT_FALSE(mic->isMonitor);
        EXPECT_FALSE(mic->description.empty());

        std::vector<CaptureReport> reports;
        host.watchCapture([&reports](const CaptureReport& report) { reports.push_back(report); });
        // The room: the feed's noise floor (about -61 dBFS RMS).
        ASSERT_TRUE(ui.runUntil([&] { return !reports.empty(); }, 10000));
        ASSERT_TRUE(reports.back().available) << reports.back().message;
        reports.clear();
        const auto started = std::chrono::steady_clock::now();
        // The condition is never true, so this simply handles the queue for two seconds; running
        // into the time limit is expected.
        ui.runUntil([] { return false; }, 2000);
        // The rate uses the time really spent, as the wait may overrun. Twenty a second means at
        // least 40 reports in 2 s.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("level reports: %zu in %.2f s (%.1f a second)\n", reports.size(), seconds,
                    static_cast<double>(reports.size()) / seconds);
        EXPECT_GE(static_cast<double>(reports.size()) / seconds, 20.0)
            << reports.size() << " reports in " << seconds << " s";
        ASSERT_FALSE(reports.empty());
        EXPECT_NEAR(reports.back().blocks.front().rmsDbfs, -61, 4);
        EXPECT_FALSE(reports.back().blocks.front().clipped);

        // A tone at -12 dBFS RMS (peak -9), then one clipped at full scale.
        const auto loudest = [&](auto level) {
            // Starts far below every level expected here, so a stretch without reports fails the
            // level checks.
            double most = -200;
            for (const CaptureReport& report : reports) {
                for (const AudioLevel& block : report.blocks) {
                    most = std::max(most, level(block));
                }
            }
            return most;
        };
        reports.clear();
        server.play(tone(0.5, -12));
        server.waitUntilPlayed();
        // Leaves time for reports on the last of the tone to come through the queue.
        ui.runUntil([] { return false; }, 300);
        // The loudest block is taken, not the latest: by now the room's noise is back, and blocks
        // at the tone's edges hold only part of it.
        EXPECT_NEAR(loudest([](const AudioLevel& b) { return b.rmsDbfs; }), -12, 1);
        EXPECT_NEAR(loudest([](const AudioLevel& b) { return b.peakDbfs; }), -9, 1);
        EXPECT_LT(loudest([](const AudioLevel& b) { return b.clipped ? 1.0 : 0.0; }), 0.5);
        reports.clear();
        server.play(tone(0.3, 0));
        server.waitUntilPlayed();
        ui.runUntil([] { return false; }, 300);
        EXPECT_GT(loudest([](const AudioLevel& b) { return b.clipped ? 1.0 : 0.0; }), 0.5);

        // A device that is not there: said, and the capture comes back once the real one is
        // chosen again.
        settings.SaveSetting("KELVORA", "speech", "capture-device", "no_such_microphone");
        host.speechSettingsChanged();
        // Nothing needs clearing first: the reports so far were of a working capture, so the
        // latest one turns unavailable only through the change.
        ASSERT_TRUE(
            ui.runUntil([&] { return !reports.empty() && !reports.back().available; }, 10000));
        EXPECT_FALSE(reports.back().message.empty());
        settings.SaveSetting("KELVORA", "speech", "capture-device",
                             PrivateSoundServer::kSourceName);
        host.speechSettingsChanged();
        ASSERT_TRUE(
            ui.runUntil([&] { return !reports.empty() && reports.back().available; }, 10000));
        EXPECT_EQ(context->liveSettings().captureDevice, PrivateSoundServer::kSourceName);

        host.watchCapture({});
        // Reports already on their way may still arrive in this first wait. They are cleared, and
        // the longer wait after it must bring none.
        ui.runUntil([] { return false; }, 100);
        reports.clear();
        ui.runUntil([] { return false; }, 300);
        EXPECT_TRUE(reports.empty());
    };
    context->DisplayUI(0, "Kelvora!", kMicTrainingUI);
    // Shows that the dialog was opened, and exactly once; the checks above run only from there.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    context.reset();
    server.stop();
}

TEST(EngineCapture, NoSoundServerIsSaid) {
    // The socket path does not exist, so connecting fails even on a machine with a running sound
    // server, and pulseaudio need not be installed.
    const ScopedEnvironment session("PULSE_SERVER", "unix:/nonexistent/kelvora/native");
    QueueDispatcher ui;
    RecordingEngineDialogs dialogs;
    PocketSphinxConfig config = testConfig();
    config.captureRetryMs = 200;
    PocketSphinxEngine engine(config, ui, {}, {}, &dialogs);
    std::string error;
    auto context = engine.createContext(error);
    // A missing sound server does not stop the context from being created; it shows only when the
    // dialog asks about the capture.
    ASSERT_TRUE(context) << error;
    dialogs.onShow = [&](const std::string&, EngineDialogHost& host) {
        std::vector<CaptureSourceInfo> sources;
        std::string why;
        // Listing fails at once with a reason, whereas the watch below tells of the failure in a
        // report that arrives later.
        EXPECT_FALSE(host.captureSources(sources, why));
        EXPECT_FALSE(why.empty());
        std::vector<CaptureReport> reports;
        host.watchCapture([&reports](const CaptureReport& report) { reports.push_back(report); });
        ASSERT_TRUE(ui.runUntil([&] { return !reports.empty(); }, 10000));
        EXPECT_FALSE(reports.back().available);
        EXPECT_FALSE(reports.back().message.empty());
        host.watchCapture({});
    };
    context->DisplayUI(0, "Kelvora!", kMicTrainingUI);
}

}  // namespace
}  // namespace kelvora::testing
