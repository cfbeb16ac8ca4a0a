// The microphone dialog on the offscreen platform, fed by a stand-in for the engine's capture.

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>

#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeSettingsStore.h"
#include "platform/fake/RecordingEngineDialogs.h"
#include "speech/frm_mictraining.h"

namespace kelvora::testing {
namespace {

// Runs the microphone dialog against a fake engine host and checks its texts, meter values and
// stored settings. CaptureHost answers the dialog's request for sources and keeps the callback the
// dialog registers; send then calls that callback with made-up level blocks, as if sound were
// arriving. Source lists and errors have to be set on the host before a dialog is constructed,
// while levels and capture failures can be reported at any time during its life. The host holds
// one callback, so the tests keep one dialog alive at a time.
constexpr char kTitle[] = "Kelvora!";

/// For scripts/screenshots (KELVORA_SCREENSHOTS=<folder>): the README's picture of `window`.
void savePicture(QWidget& window, const char* name) {
    const QString folder = qEnvironmentVariable("KELVORA_SCREENSHOTS");
    // Without the variable the function returns before showing anything, so ordinary test runs
    // write no files.
    if (folder.isEmpty()) {
        return;
    }
    window.show();
    // Runs the event loop for 300 ms so that the window can lay itself out and paint before it is
    // grabbed.
    QTest::qWait(300);
    EXPECT_TRUE(window.grab().save(QDir(folder).filePath(name))) << name;
}

/// The engine as the dialog sees it: a fixed source list and reports the test sends.
struct CaptureHost : StubEngineHost {
    void speechSettingsChanged() override { ++changes; }
    bool captureSources(std::vector<CaptureSourceInfo>& out, std::string& error) override {
        // The list is filled even when an error is reported; the return value is what tells the
        // dialog whether to use it.
        out = sources;
        error = serverError;
        return serverError.empty();
    }
    void watchCapture(std::function<void(const CaptureReport&)> onReport) override {
        // An empty function is stored like any other and means that nobody is watching. The test
        // of closing relies on this.
        watcher = std::move(onReport);
    }

    // The built-in source is the one shown as default, and the monitor is left out of the list.
    // With the default entry in front, the combo indexes are 0 for the server's default, 1 for
    // built-in and 2 for the headset.
    std::vector<CaptureSourceInfo> sources{
        {"alsa_input.builtin", "Built-in Audio Analog Stereo", true, false},
        {"alsa_output.builtin.monitor", "Monitor of Built-in Audio", false, true},
        {"alsa_input.usb-headset", "USB Headset", false, false},
    };
    std::string serverError;
    std::function<void(const CaptureReport&)> watcher;
    int changes = 0;
};

/// `blocks` 10 ms blocks of a signal at `rmsDbfs` (peak 3 dB above), in reports of four.
void send(CaptureHost& host, int blocks, double rmsDbfs, bool clipped = false,
          const std::string& warning = {}) {
    // Counts are rounded up to whole reports: 4 blocks make one report, 5 would make two with 8
    // blocks. Zero sends nothing.
    for (int sent = 0; sent < blocks; sent += 4) {
        CaptureReport report{true, {}, {}, {}, warning};
        for (int i = 0; i < 4; ++i) {
            report.blocks.push_back({rmsDbfs + 3, rmsDbfs, clipped});
        }
        // Calling an empty std::function throws, so a dialog that is not watching ends the helper
        // with a test failure instead.
        ASSERT_TRUE(host.watcher);
        host.watcher(report);
    }
}

class MicDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // A message box that a test did not announce becomes a failure, with its text as the
        // reason.
        dialogs.onUnexpected([](const std::string& what) { ADD_FAILURE() << what; });
    }
    std::vector<std::string> entries(const frm_mictraining& dialog) {
        std::vector<std::string> texts;
        for (int i = 0; i < dialog.cmb_source->count(); ++i) {
            texts.push_back(dialog.cmb_source->itemText(i).toStdString());
        }
        return texts;
    }

    FakeSettingsStore settings;
    FakeDialogs dialogs;
    CaptureHost host;
};

TEST_F(MicDialog, ListsTheMicrophonesWithTheDefaultMarkedAndStoresTheChoice) {
    settings.put("KELVORA", "speech", "capture-device", "alsa_input.usb-headset");
    frm_mictraining dialog(settings, dialogs, host, nullptr, kTitle);
    EXPECT_EQ(entries(dialog), (std::vector<std::string>{
                                   "The sound server's default source (now: Built-in Audio "
                                   "Analog Stereo)",
                                   "Built-in Audio Analog Stereo - default [alsa_input.builtin]",
                                   "USB Headset [alsa_input.usb-headset]",
                               }));
    EXPECT_EQ(dialog.cmb_source->currentIndex(), 2);
    EXPECT_EQ(host.changes, 0);  // showing the stored choice changes nothing

    // Choosing an entry stores the source's identifier, not its label, and tells the engine once.
    // Index 0 stores an empty string, which stands for following the server's default.
    dialog.cmb_source->setCurrentIndex(1);
    EXPECT_EQ(settings.GetSetting("KELVORA", "speech", "capture-device"), "alsa_input.builtin");
    EXPECT_EQ(host.changes, 1);
    dialog.cmb_source->setCurrentIndex(0);
    EXPECT_EQ(settings.GetSetting("KELVORA", "speech", "capture-device"), "");
    EXPECT_EQ(host.changes, 2);
}

TEST_F(MicDialog, AStoredMicrophoneThatIsNotPluggedInIsKeptAndSaidSo) {
    settings.put("KELVORA", "speech", "capture-device", "alsa_input.gone");
    frm_mictraining dialog(settings, dialogs, host, nullptr, kTitle);
    EXPECT_EQ(dialog.cmb_source->currentText(), QString("alsa_input.gone (not present now)"));
    // No change may be reported, since selecting another entry at startup would overwrite the
    // user's choice while the headset is merely unplugged.
    EXPECT_EQ(host.changes, 0);
}

TEST_F(MicDialog, NoSoundServerNoMicrophoneAndFailingCaptureAreSaidInWords) {
    host.serverError = "cannot list the sound server's sources: Connection refused";
    {
        // The block destroys this dialog before the next one registers. A dialog that closes
        // empties the host's single callback, and would otherwise cut off its successor.
        frm_mictraining dialog(settings, dialogs, host, nullptr, kTitle);
        EXPECT_TRUE(dialog.lbl_status->text().startsWith("No sound server: cannot list"))
            << dialog.lbl_status->text().toStdString();
    }
    host.serverError.clear();
    // A monitor is the only source, so the list call succeeds and yet there is nothing to record
    // from.
    host.sources = {{"alsa_output.builtin.monitor", "Monitor", false, true}};
    frm_mictraining dialog(settings, dialogs, host, nullptr, kTitle);
    EXPECT_TRUE(dialog.lbl_status->text().contains("no microphone"));

    host.watcher(
        CaptureReport{false, "cannot open the default microphone: No such entity", {}, {}, {}});
    EXPECT_TRUE(dialog.lbl_status->text().contains("No such entity"));
    // The microphone comes back.
    send(host, 4, -40);
    EXPECT_EQ(dialog.lbl_status->text(), QString("Listening."));
    // A headset switched to its telephone mode still delivers, at a rate too low for commands.
    const std::string lowRate =
        "microphone headset records at 8000 Hz (a headset's telephone "
        "mode?): commands are recognised from 16000 Hz or more";
    send(host, 4, -40, false, lowRate);
    EXPECT_EQ(dialog.lbl_status->text().toStdString(), "Listening, but " + lowRate + ".");
    // A report without a warning must clear the earlier one, or the status would go on naming a
    // problem that has passed.
    send(host, 4, -40);
    EXPECT_EQ(dialog.lbl_status->text(), QString("Listening."));
}

TEST_F(MicDialog, MeterShowsPeakAndAverageAndLightsTheClipMark) {
    frm_mictraining dialog(settings, dialogs, host, nullptr, kTitle);
    send(host, 4, -30);
    EXPECT_EQ(dialog.lbl_levels->text(), QString("Peak -27 dBFS, average -30 dBFS"));
    // The values fit ten steps per dB above -60 dBFS: the average of -30 gives 300 and the peak of
    // -27 gives 330. The next signal, at -3, peaks at 0 dBFS and fills the bar, while -120 lies
    // below the scale and must stop at 0.
    EXPECT_EQ(dialog.bar_rms->value(), 300);
    EXPECT_EQ(dialog.bar_peak->value(), 330);
    EXPECT_FALSE(dialog.lbl_clip->isEnabled());
    send(host, 4, -3, true);
    EXPECT_TRUE(dialog.lbl_clip->isEnabled());
    EXPECT_EQ(dialog.bar_peak->value(), dialog.bar_peak->maximum());
    // Digital silence sits at the bottom of the meter.
    send(host, 4, -120);
    EXPECT_EQ(dialog.bar_rms->value(), 0);
}

TEST_F(MicDialog, SilentSourceIsSaidAfterAMoment) {
    frm_mictraining dialog(settings, dialogs, host, nullptr, kTitle);
    send(host, 4, -40);
    // Each pass sends 40 ms worth of silent blocks and waits 100 ms, so about 2 s of clock time
    // and 800 ms of signal go by. The louder blocks before it make the silence a change from a
    // working source.
    for (int i = 0; i < 20; ++i) {
        send(host, 4, -120);
        QTest::qWait(100);
    }
    EXPECT_TRUE(dialog.lbl_status->text().contains("delivers silence"))
        << dialog.lbl_status->text().toStdString();
}

TEST_F(MicDialog, TwoStepCheckEndsInAdviceWithTheSignalToNoiseRatio) {
    // The differences are 42, 22, 58 and 6 dB. Ratio alone does not decide the advice: the clipped
    // case has the best one, and the quiet case fails on its level of -48 although speech stands
    // 22 dB above the noise.
    const struct {
        const char* what;
        double noise;
        double speech;
        bool clipped;
        const char* says;
    } cases[] = {
        {"good", -62, -20, false, "Good"},
        {"too quiet", -70, -48, false, "too quiet"},
        {"clipping", -60, -2, true, "clipping"},
        {"noisy room", -30, -24, false, "noisy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frm_mictraining dialog(settings, dialogs, host, nullptr, kTitle);
        dialog.cmd_check->click();
        EXPECT_FALSE(dialog.cmd_check->isEnabled());
        EXPECT_TRUE(dialog.lbl_step->text().startsWith("Step 1 of 2 - stay quiet"));
        // The check advances by the blocks it receives, so sending exactly the quiet share moves
        // it to step 2 without waiting. The speech blocks then complete it within the next call.
        send(host, frm_mictraining::kQuietBlocks, c.noise);
        EXPECT_TRUE(dialog.lbl_step->text().contains(frm_mictraining::kSampleSentence));
        send(host, frm_mictraining::kSpeechBlocks, c.speech, c.clipped);
        ASSERT_NE(dialog.checkResult(), nullptr);
        const QString result = dialog.lbl_result->text();
        EXPECT_TRUE(result.contains(c.says)) << result.toStdString();
        EXPECT_TRUE(
            result.contains(QString("signal-to-noise %1 dB").arg(std::lround(c.speech - c.noise))))
            << result.toStdString();
        EXPECT_TRUE(dialog.cmd_check->isEnabled());
        // The std::string makes this a comparison of text; two character pointers would be
        // compared by address.
        if (c.says == std::string("Good")) {
            send(host, 4, -24);  // the meter as the user speaks on
            savePicture(dialog, "mic-training.png");
        }
    }
}

TEST_F(MicDialog, StopsWatchingTheCaptureWhenClosedAndNamesEveryControl) {
    {
        frm_mictraining dialog(settings, dialogs, host, nullptr, kTitle);
        EXPECT_TRUE(host.watcher);
        EXPECT_EQ(dialog.windowTitle(), QString(kTitle));
        EXPECT_TRUE(dialog.isModal());
        // The search covers nested children too. Buttons, combo boxes and progress bars need an
        // accessible name, so a new control of these kinds without one fails here under its object
        // name.
        for (QWidget* widget : dialog.findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                qobject_cast<QProgressBar*>(widget)) {
                EXPECT_FALSE(widget->accessibleName().isEmpty())
                    << widget->objectName().toStdString();
            }
        }
        EXPECT_EQ(dialog.lbl_source->buddy(), dialog.cmb_source);
    }
    // Checked after the dialog's destructor has run: a callback left in the host would refer to a
    // dialog that no longer exists.
    EXPECT_FALSE(host.watcher);
}

}  // namespace
}  // namespace kelvora::testing
