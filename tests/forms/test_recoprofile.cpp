// The speech engine's recognition profile dialog on the offscreen platform: what it shows from
// the settings file, what it stores, and that the engine is told.

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include "app/QtEngineDialogs.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeSettingsStore.h"
#include "platform/fake/RecordingEngineDialogs.h"
#include "speech/frm_recoprofile.h"

namespace kelvora::testing {
namespace {

// Passed to the dialogs as their window title, and also the title under which message answers are
// queued. The two have to agree for an answer to be found.
constexpr char kTitle[] = "Kelvora!";

/// For scripts/screenshots (KELVORA_SCREENSHOTS=<folder>): the README's picture of `window`.
void savePicture(QWidget& window, const char* name) {
    // Without the variable this does nothing, so an ordinary test run neither shows the window nor
    // writes a file.
    const QString folder = qEnvironmentVariable("KELVORA_SCREENSHOTS");
    if (folder.isEmpty()) {
        return;
    }
    window.show();
    // Runs the event loop for a moment so that the window is laid out and painted before it is
    // grabbed.
    QTest::qWait(300);
    EXPECT_TRUE(window.grab().save(QDir(folder).filePath(name))) << name;
}

// Stands in for the engine and counts how often it is told that settings changed. `captureSources`
// reports success but adds no source, and `watchCapture` drops its callback, so no test depends on
// audio hardware.
struct CountingHost : StubEngineHost {
    void speechSettingsChanged() override { ++changes; }
    bool captureSources(std::vector<CaptureSourceInfo>&, std::string&) override { return true; }
    void watchCapture(std::function<void(const CaptureReport&)>) override {}
    int changes = 0;
};

// Gives each test an empty settings store, scripted message answers and a counting engine. Dialogs
// are locals of the test bodies, so they are destroyed before the fixture members they refer to.
class RecoProfileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // A message that no test has queued an answer for becomes a test failure with its
        // description, so surprise messages can't pass unnoticed.
        dialogs.onUnexpected([](const std::string& what) { ADD_FAILURE() << what; });
    }
    // Returns a marker for a missing key, which keeps "never written" apart from "written as an
    // empty string". The capture device check below relies on that difference.
    std::string stored(const std::string& key) {
        return settings.GetSetting("KELVORA", "speech", key).value_or("<absent>");
    }

    FakeSettingsStore settings;
    FakeDialogs dialogs;
    CountingHost host;
};

TEST_F(RecoProfileDialog, ShowsTheStoredProfileAndStoresWhatIsChanged) {
    // The store holds text only, and the dialog reads it in its constructor, so the values have to
    // be in place before the dialog is created.
    settings.put("KELVORA", "speech", "reject-below", "-50");
    settings.put("KELVORA", "speech", "long-silence-ms", "800");
    settings.put("KELVORA", "speech", "adapt-to-speaker", "false");
    settings.put("KELVORA", "speech", "capture-device", "alsa_input.usb-headset");
    frm_recoprofile dialog(settings, dialogs, host, nullptr, kTitle);
    EXPECT_EQ(dialog.windowTitle(), QString(kTitle));
    EXPECT_EQ(dialog.sld_reject->value(), -50);
    EXPECT_EQ(dialog.txt_longSilence->value(), 800);
    EXPECT_EQ(dialog.txt_shortSilence->value(), 150);  // absent: the default
    EXPECT_FALSE(dialog.chk_adapt->isChecked());
    EXPECT_TRUE(dialog.chk_partial->isChecked());  // absent: the default
    EXPECT_EQ(dialog.txt_device->text(), QString("alsa_input.usb-headset"));

    dialog.sld_reject->setValue(-30);
    dialog.txt_confidenceHigh->setValue(-12.5);
    // A device name of blanks only is stored as an empty string.
    dialog.txt_device->setText(" ");
    dialog.chk_partial->setChecked(false);
    // Calls the slot directly, without `exec()`. `result()` still tells whether the dialog
    // accepted.
    dialog.cmd_ok_Click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Several values changed, but the engine is told once for the whole profile and not once per
    // key.
    EXPECT_EQ(host.changes, 1);
    EXPECT_EQ(stored("reject-below"), "-30");
    EXPECT_EQ(stored("confidence-high-from"), "-12.5");
    // Values that were not touched are expected to come through unchanged.
    EXPECT_EQ(stored("long-silence-ms"), "800");
    EXPECT_EQ(stored("adapt-to-speaker"), "false");
    EXPECT_EQ(stored("reject-partial-commands"), "false");
    EXPECT_EQ(stored("capture-device"), "");  // the default source
    std::vector<std::string> problems;
    // Round trip: reading the store again must give exactly the profile on screen, with no value
    // reported as unusable.
    EXPECT_EQ(SpeechProfile::read(settings, problems), dialog.shownProfile());
    EXPECT_TRUE(problems.empty());
}

TEST_F(RecoProfileDialog, RejectionSliderSaysWhatEachLevelDoes) {
    frm_recoprofile dialog(settings, dialogs, host, nullptr, kTitle);
    // Moves the slider and returns the description that the label then shows, so the text has to
    // follow the slider's change signal at once.
    const auto effect = [&](int level) {
        dialog.sld_reject->setValue(level);
        return dialog.lbl_rejectEffect->text().toStdString();
    };
    // Lower levels accept more. With the default at -42, -55 lies on the accepting side and -32 on
    // the rejecting side, while the two constants are levels with wordings of their own.
    const std::string accepting = effect(kRejectAcceptMost);
    const std::string balanced = effect(-42);
    const std::string rejecting = effect(kRejectRejectMost);
    EXPECT_NE(accepting.find("Accepts almost everything"), std::string::npos) << accepting;
    EXPECT_NE(balanced.find("default"), std::string::npos) << balanced;
    EXPECT_NE(rejecting.find("Rejects almost everything"), std::string::npos) << rejecting;
    EXPECT_NE(effect(-55).find("Accepts more"), std::string::npos);
    EXPECT_NE(effect(-32).find("Rejects more"), std::string::npos);
    // Puts the slider back on the default, so the picture doesn't show the last level tried.
    effect(-42);
    savePicture(dialog, "recognition-profile.png");
}

TEST_F(RecoProfileDialog, RestoreDefaultsShowsTheEnginesDefaultsAndStoresThemOnlyOnOk) {
    settings.put("KELVORA", "speech", "reject-below", "-25");
    settings.put("KELVORA", "speech", "short-silence-ms", "300");
    frm_recoprofile dialog(settings, dialogs, host, nullptr, kTitle);
    dialog.cmd_defaults_Click();
    // A default-constructed `SpeechProfile` is the definition of the defaults, so a changed
    // default needs no change in this line, only in the stored texts below.
    EXPECT_EQ(dialog.shownProfile(), SpeechProfile{});
    // Restoring fills the controls only: the store still holds the old -25 until OK.
    EXPECT_EQ(stored("reject-below"), "-25");
    dialog.cmd_ok_Click();
    EXPECT_EQ(stored("reject-below"), "-42");
    // OK writes the restored values over the old ones; it doesn't delete the keys.
    EXPECT_EQ(stored("short-silence-ms"), "150");
    EXPECT_EQ(host.changes, 1);
}

TEST_F(RecoProfileDialog, CancelStoresNothing) {
    frm_recoprofile dialog(settings, dialogs, host, nullptr, kTitle);
    dialog.sld_reject->setValue(-25);
    dialog.cmd_cancel->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Counts writes instead of comparing values, so writing back an unchanged value would fail
    // here too.
    EXPECT_EQ(settings.writeCount(), 0);
    EXPECT_EQ(host.changes, 0);
}

TEST_F(RecoProfileDialog, AProfileThatCannotWorkIsSaidAndNothingIsStored) {
    // Each case brings a working dialog into one state that must be refused: two pairs of limits
    // in the wrong order, and a name that would not fit on one line.
    const struct {
        const char* what;
        std::function<void(frm_recoprofile&)> change;
    } cases[] = {
        {"low confidence above high",
         [](frm_recoprofile& d) {
             // Low -10 lies above high -20, so there would be no range between the two.
             d.txt_confidenceLow->setValue(-10);
             d.txt_confidenceHigh->setValue(-20);
         }},
        {"short silence longer than long",
         [](frm_recoprofile& d) {
             // 900 ms for the short silence exceeds 400 ms for the long one.
             d.txt_shortSilence->setValue(900);
             d.txt_longSilence->setValue(400);
         }},
        {"device name with a line break",
         [](frm_recoprofile& d) { d.txt_device->setText("a\nb"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New fakes for each case, so the message and write counts start at zero and one case
        // can't hide the failure of another.
        FakeSettingsStore fresh;
        FakeDialogs answers;
        CountingHost engine;
        frm_recoprofile dialog(fresh, answers, engine, nullptr, kTitle);
        c.change(dialog);
        answers.answerMessage(kTitle, MessageAnswer::Ok);
        dialog.cmd_ok_Click();
        ASSERT_EQ(answers.messages().size(), 1u);
        // Input that the user can correct gets the exclamation icon; the failed write in the next
        // test gets the error icon.
        EXPECT_EQ(answers.messages()[0].icon, MessageIcon::Exclamation);
        EXPECT_EQ(fresh.writeCount(), 0);
        EXPECT_EQ(engine.changes, 0);
        // The dialog isn't accepted, so the user can correct the entry and press OK again.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
}

TEST_F(RecoProfileDialog, UnwritableSettingsFileIsSaidAndTheDialogStaysOpen) {
    // The values themselves are valid here; only storing them fails. That separates this path from
    // the refused profiles above.
    settings.setWritable(false);
    frm_recoprofile dialog(settings, dialogs, host, nullptr, kTitle);
    dialogs.answerMessage(kTitle, MessageAnswer::Ok);
    dialog.cmd_ok_Click();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].icon, MessageIcon::Error);
    // The engine must not be told of settings that never reached the store.
    EXPECT_EQ(host.changes, 0);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(RecoProfileDialog, UnusableStoredValuesAreNamedAndTheDefaultsShown) {
    settings.put("KELVORA", "speech", "reject-below", "strict");
    settings.put("KELVORA", "speech", "adapt-to-speaker", "maybe");
    // Queued before the dialog is created, because the unusable values are reported during
    // construction.
    dialogs.answerMessage(kTitle, MessageAnswer::Ok);
    frm_recoprofile dialog(settings, dialogs, host, nullptr, kTitle);
    // Both unusable values are gathered into one message, each with its key and the quoted text
    // that was found.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    const std::string& text = dialogs.messages()[0].text;
    EXPECT_NE(text.find("reject-below \"strict\""), std::string::npos) << text;
    EXPECT_NE(text.find("adapt-to-speaker \"maybe\""), std::string::npos) << text;
    // An unusable value falls back to its default just as a missing one does.
    EXPECT_EQ(dialog.shownProfile(), SpeechProfile{});
}

TEST_F(RecoProfileDialog, EveryControlHasANameForAssistiveTechnology) {
    frm_recoprofile dialog(settings, dialogs, host, nullptr, kTitle);
    int controls = 0;
    // `findChildren` searches at every depth, so controls inside group boxes are reached as well.
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        // Counts what the user operates: buttons, sliders, spin boxes and line edits. The line
        // edit that Qt places inside a spin box is left out, since the spin box around it carries
        // the name.
        const bool operated = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                              qobject_cast<QAbstractSlider*>(widget) != nullptr ||
                              qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
                              (qobject_cast<QLineEdit*>(widget) != nullptr &&
                               qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) == nullptr);
        if (operated) {
            ++controls;
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
        }
    }
    // Keeps the test from passing on an empty search; without a minimum, a loop that matched
    // nothing would succeed.
    EXPECT_GE(controls, 10);
}

TEST_F(RecoProfileDialog, EngineDialogsShowItModalOwnedByTheWindowPassedIn) {
    QtEngineDialogs engineDialogs(settings, dialogs);
    // Three names are offered; an unknown one must be refused.
    EXPECT_TRUE(engineDialogs.offers(kRecoProfilePropertiesUI));
    EXPECT_TRUE(engineDialogs.offers(kMicTrainingUI));
    EXPECT_TRUE(engineDialogs.offers(kUserTrainingUI));
    EXPECT_FALSE(engineDialogs.offers("SomethingElse"));

    QWidget owner;
    owner.show();
    bool seen = false;
    // `show` doesn't return until the dialog is closed, so the checks run from a timer that fires
    // inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<frm_recoprofile*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        // A failed ASSERT leaves only this lambda, not the test, so the flag shows that the lambda
        // got past it.
        seen = true;
        EXPECT_EQ(shown->parentWidget(), &owner);
        EXPECT_EQ(shown->windowTitle(), QString(kTitle));
        EXPECT_TRUE(shown->isModal());
        // Ends the modal loop; without it `show` would never return.
        shown->cmd_ok_Click();
    });
    // The owner is passed as a native window number, and the parent check above proves that it is
    // turned back into the right widget.
    engineDialogs.show(static_cast<std::uintptr_t>(owner.winId()), kTitle, kRecoProfilePropertiesUI,
                       host);
    EXPECT_TRUE(seen);
    EXPECT_EQ(host.changes, 1);
}

}  // namespace
}  // namespace kelvora::testing
