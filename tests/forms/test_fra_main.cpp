/*
 * Checks the text shown for a keystroke, then the list window from loading to closing. The window
 * is opened through the main frame on a small list file, and tests read its widgets, its command
 * list and its speech object. Spoken phrases come from a fake engine, the keys they play end up in
 * a recorder, and the activation key is read from a fake key state, so a whole path from utterance
 * to key press runs without hardware. Where timing matters, a test either calls the timer's
 * handler itself or processes events until a condition holds.
 */
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QTimer>

#include "editor/AudioInputReport.h"
#include "editor/KeystrokeDisplay.h"
#include "model/cls_command.h"
#include "speech/cls_speech.h"
#include "test_fra_main_fixture.h"
#include "widgets/LiveButton.h"
#include "widgets/frm_about.h"

namespace kelvora::testing {
namespace {

// Windows virtual-key codes, the form in which the recorder reports keys and the fake key state
// accepts them.
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_R = 0x52;
constexpr int VK_F12 = 0x7B;
constexpr int VK_RBUTTON = 0x02;

TEST(KeystrokeDisplay, ShowsOnlyWhatIsSet) {
    // Builds a record from positional values, in the order shift, ctrl, alt, repeat, hold, delay.
    auto record = [](const char* key, std::optional<std::int64_t> shift,
                     std::optional<std::int64_t> ctrl, std::optional<std::int64_t> alt,
                     std::optional<std::int64_t> repeat, std::optional<std::int64_t> hold,
                     std::optional<std::int64_t> delay) {
        KeyRecord r;
        r.keyString = key;
        r.keyShift = shift;
        r.keyCtrl = ctrl;
        r.keyAlt = alt;
        r.keyRepeat = repeat;
        r.keyHold = hold;
        r.keyDelay = delay;
        return r;
    };
    const std::nullopt_t none = std::nullopt;
    // In the first case alt is 0 and left out, while repeat 2, hold 100 and delay 50 become "x2
    // h:100ms w:50ms". A repeat of 1 is still shown; in the last case it follows the stored
    // trailing blank, which is why two blanks precede "x1".
    const struct {
        KeyRecord record;
        const char* shown;
    } cases[] = {
        {record("{F1}", 1, 1, 0, 2, 100, 50), "Shift + Ctrl + {F1} x2 h:100ms w:50ms"},
        {record("a", 0, 0, 0, 0, 0, 0), "a"},
        // Read from a file with "SHIFT=" and no hold, delay or repeat lines.
        {record("a", none, none, none, none, none, none), "a"},
        {record("x", 1, 1, 1, none, none, none), "Shift + Ctrl + Alt + x"},
        {record("MOUSE LEFT", none, none, 1, none, 200, none), "Alt + MOUSE LEFT h:200ms"},
        {record("JOY1 BTN 2", none, none, none, none, none, 5), "JOY1 BTN 2 w:5ms"},
        // A flag is set only by 1; negative numbers count as nothing to show.
        {record("q", 2, -1, 11, -3, -100, -1), "q"},
        // The key string exactly as stored, trailing blank and all.
        {record("{KP_5} ", none, 1, none, 1, none, none), "Ctrl + {KP_5}  x1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keystrokeDisplayText(c.record), c.shown);
    }
}

using EditorLoadTest = EditorTest;

TEST_F(EditorLoadTest, ShowsTheGroupsTheFilteredCommandsAndTheirKeystrokesByNumber) {
    fra_main& list = openGame();
    EXPECT_EQ(list.windowTitle(), "Active commands");
    EXPECT_EQ(list.parentWidget(), frame_->clientArea());
    EXPECT_EQ(list.pos(), QPoint(0, 0));
    EXPECT_EQ(list.size(), QSize(787, 567));
    EXPECT_EQ(list.fra_center->height(), 382);
    EXPECT_EQ(list.lbl_version->text().toStdString(), frame_->vVersionNumber);
    // Filling the window while loading must not count as an edit, or closing an untouched list
    // would ask about saving.
    EXPECT_FALSE(list.vChanged);
    EXPECT_FALSE(list.unloading);

    EXPECT_EQ(entries(list.cmb_group), (Entries{{"All groups", 0}, {"weapons", 1}, {"menus", 2}}));
    EXPECT_EQ(list.cmb_group->currentIndex(), 0);
    // Each entry is paired with the command's number in the list, which starts at 1 and is
    // independent of the row.
    EXPECT_EQ(entries(list.lst_commands),
              (Entries{{"pause game", 1}, {"fire", 2}, {"reload", 3}, {"quick save", 4}}));
    EXPECT_EQ(list.lst_commands->currentItem(), nullptr);
    EXPECT_EQ(list.lst_keystrokes->count(), 0);

    // A group shows its commands under their own numbers; commands without a group only
    // appear under "All groups".
    const struct {
        int filter;
        Entries commands;
    } filters[] = {
        {2, {{"quick save", 4}}},
        {1, {{"fire", 2}, {"reload", 3}}},
        {0, {{"pause game", 1}, {"fire", 2}, {"reload", 3}, {"quick save", 4}}},
    };
    // The filters run 2, 1, 0 because entry 0 is already current, and a combo box signals no
    // change when its index stays the same.
    for (const auto& f : filters) {
        list.cmb_group->setCurrentIndex(f.filter);
        EXPECT_EQ(entries(list.lst_commands), f.commands) << f.filter;
        EXPECT_EQ(list.lst_keystrokes->count(), 0) << f.filter;
    }

    clickEntry(list.lst_commands, "quick save");
    // Keystrokes are numbered from 0 within their command, unlike commands and groups, which start
    // at 1.
    EXPECT_EQ(entries(list.lst_keystrokes), (Entries{{"Ctrl + Alt + {F5}", 0}, {"s", 1}}));
    clickEntry(list.lst_commands, "reload");
    EXPECT_EQ(entries(list.lst_keystrokes), (Entries{{"Shift + r x2 w:50ms", 0}}));
    // Changing the filter clears the keystrokes of the command selected before.
    list.cmb_group->setCurrentIndex(2);
    EXPECT_EQ(list.lst_keystrokes->count(), 0);
}

TEST_F(EditorLoadTest, NewListHasNoGroupsAndTheConfidenceThresholdOn) {
    fra_main& list = openNew();
    EXPECT_EQ(list.vCommandFile, "");
    ASSERT_NE(list.oCommand, nullptr);
    // A new list starts with the threshold on although no file has set it.
    EXPECT_TRUE(list.oCommand->vConfidenceThreshold);
    EXPECT_EQ(list.oCommand->commandCount(), 0);
    EXPECT_EQ(entries(list.cmb_group), (Entries{{"All groups", 0}}));
    EXPECT_EQ(list.lst_commands->count(), 0);
    // Nothing to recognise: the empty rule is never committed.
    ASSERT_NE(engine_.grammar(), nullptr);
    EXPECT_EQ(engine_.grammar()->committed("CommandRule"), nullptr);
    EXPECT_EQ(engine_.errors(), std::vector<std::string>{});
}

TEST_F(EditorLoadTest, RecognisesTheListsCommandsPlaysThemAndFlashesTheText) {
    fra_main& list = openGame();
    ASSERT_NE(list.oSpeech, nullptr);
    // Compares addresses: the speech object works on the window's own command list and not on a
    // copy.
    EXPECT_EQ(list.oSpeech->oCommandSet, list.oCommand.get());
    EXPECT_EQ(shownColour(list.txt_lastreco), QColor(54, 97, 101));

    ASSERT_TRUE(engine_.say({"reload", "pause game"}));
    // "reload" is Shift + r with a repeat of 2, and Shift is pressed anew for each repeat, giving
    // Shift, R, Shift, R. Escape from "pause game" follows, so phrases are played in the order
    // spoken.
    EXPECT_EQ(keysDown(), (std::vector<int>{VK_SHIFT, VK_R, VK_SHIFT, VK_R, VK_ESCAPE}));
    EXPECT_FALSE(recorder_.holdsAnything());
    // A blank follows each phrase, including the last one.
    EXPECT_EQ(list.txt_lastreco->text(), "reload pause game ");

    // During the flash each colour channel is 48 higher than at rest: 54 becomes 102, 97 becomes
    // 145 and 101 becomes 149.
    EXPECT_EQ(shownColour(list.txt_lastreco), QColor(102, 145, 149));
    EXPECT_TRUE(list.tmr_lastreco->isActive());
    EXPECT_EQ(list.tmr_lastreco->interval(), 150);
    // Runs the event loop until the timer stops itself, which must also have put the resting
    // colour back.
    ASSERT_TRUE(processUntil([&] { return !list.tmr_lastreco->isActive(); }));
    EXPECT_EQ(shownColour(list.txt_lastreco), QColor(54, 97, 101));
    EXPECT_FALSE(list.tmr_lastreco->isActive()) << "the flash ends with its first tick";
}

TEST_F(EditorLoadTest, NoActionsShowsRecognitionsWithoutPlayingThem) {
    fra_main& list = openGame();
    list.chk_noactions->click();
    EXPECT_TRUE(list.oSpeech->vNoActions);
    ASSERT_TRUE(engine_.say({"fire"}));
    // Without this wait the recorder could be empty merely because playback had not got that far.
    waitUntilPlayed();
    EXPECT_TRUE(recorder_.events().empty());
    EXPECT_EQ(list.txt_lastreco->text(), "fire ");
    // The recognition is still shown and flashed; only the playing is held back.
    EXPECT_TRUE(list.tmr_lastreco->isActive());

    list.chk_noactions->click();
    EXPECT_FALSE(list.oSpeech->vNoActions);
    ASSERT_TRUE(engine_.say({"pause game"}));
    // Escape stands alone in the log, which also shows that "fire" was not kept back and played
    // once actions were allowed again.
    EXPECT_EQ(keysDown(), std::vector<int>{VK_ESCAPE});
}

TEST_F(EditorLoadTest, MissingMicrophoneIsShownNotFatal) {
    AudioInputReport audio;
    startFrame();
    EditorServices services = editorServices();
    // The report is put into the services before the list is opened, so that the window is created
    // with it.
    services.audioInput = &audio;
    frame_->setEditorServices(services);
    fra_main& list = openList(writeList("game.lcl", kGameList));
    EXPECT_TRUE(list.lbl_audio->text().isEmpty()) << "nothing known yet";

    audio.report(false, "cannot open the default microphone: Connection refused");
    // A failure is shown twice, in the label and in the tooltip of the recognition box, and both
    // must be cleared when sound returns.
    EXPECT_TRUE(list.lbl_audio->text().contains("cannot open the default microphone"));
    EXPECT_TRUE(list.txt_lastreco->toolTip().contains("cannot open the default microphone"));
    ASSERT_TRUE(engine_.say({"pause game"})) << "the list stays open and working";

    audio.report(true, "listening on default microphone");
    EXPECT_TRUE(list.lbl_audio->text().isEmpty());
    EXPECT_FALSE(list.txt_lastreco->toolTip().contains("cannot open"));

    // Sound arrives, but from a headset in its telephone mode: the user is told, not stopped.
    audio.report(true, "listening on microphone headset",
                 "microphone headset records at 8000 Hz (a headset's telephone mode?)");
    // The third argument is a warning that goes with a working microphone: the label shows it, but
    // the tooltip must not claim that recognition is impossible.
    EXPECT_TRUE(list.lbl_audio->text().contains("records at 8000 Hz"));
    EXPECT_FALSE(list.txt_lastreco->toolTip().contains("Nothing can be recognised"));
    audio.report(false, "microphone headset stopped delivering sound");
    EXPECT_TRUE(list.lbl_audio->text().contains("stopped delivering sound"));
    // A new report replaces the earlier one, so the old warning about 8000 Hz does not linger
    // beside the failure.
    EXPECT_FALSE(list.lbl_audio->text().contains("8000 Hz"));
    audio.report(true, "listening on default microphone");
    EXPECT_TRUE(list.lbl_audio->text().isEmpty()) << "a microphone at 16 kHz: nothing to say";
}

TEST_F(EditorLoadTest, ListeningPicturesFollowTheActivationInputPerMode) {
    // Each step: the keys down at a poll, and whether the program listens after it.
    struct Step {
        std::vector<int> down;
        bool listening;
    };
    // With AA the program listens whatever the key does. PTA listens only while the key is down,
    // and Shift with F12 does not count because the list names F12 without Shift. PTD is the
    // reverse: it listens until the key goes down and again after its release.
    const struct {
        const char* activation;
        bool startsListening;
        std::vector<Step> steps;
    } modes[] = {
        {"ACTIVATION AA\r\n", true, {{{VK_F12}, true}, {{}, true}}},
        {"ACTIVATION PTA\r\nKEY {F12}\r\nSHIFT=\r\nCTRL=\r\nALT=\r\n",
         false,
         {{{VK_F12}, true}, {{VK_F12}, true}, {{}, false}, {{VK_SHIFT, VK_F12}, false}}},
        {"ACTIVATION PTD\r\nKEY MOUSE RIGHT\r\nSHIFT=\r\nCTRL=\r\nALT=\r\n",
         true,
         {{{VK_RBUTTON}, false}, {{}, true}}},
        // Push to toggle flips at the release, once per press however long it is held.
        {"ACTIVATION PTT\r\nKEY {F12}\r\nSHIFT=\r\nCTRL=\r\nALT=\r\n",
         false,
         {{{VK_F12}, false},
          {{VK_F12}, false},
          {{}, true},
          {{}, true},
          {{VK_F12}, true},
          {{}, false}}},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.activation);
        // The key state is shared by all the modes, so a key left down by one would be seen as
        // pressed when the next list opens.
        keyState_.releaseAll();
        const std::string content = std::string(mode.activation) +
                                    "CONFIDENCETHRESHOLD 1\r\nCOMMAND fire\r\nKEY a\r\n"
                                    "SHIFT=\r\nCTRL=\r\nALT=\r\n";
        fra_main& list = openGame(content.c_str());
        ActivationMonitor* monitor = list.activationMonitor();
        ASSERT_NE(monitor, nullptr);
        // The timer is only checked to be running at 50 ms; the polls themselves are called by
        // hand below, so that each step is exactly one poll.
        EXPECT_EQ(list.tmr_activkey->interval(), 50);
        EXPECT_TRUE(list.tmr_activkey->isActive());
        auto expectListening = [&](bool listening) {
            EXPECT_EQ(monitor->vListening, listening);
            // isHidden tells whether the picture itself was hidden, while isVisible would also
            // depend on the windows around it.
            EXPECT_EQ(!list.img_listen_on->isHidden(), listening);
            EXPECT_EQ(!list.img_listen_off->isHidden(), !listening);
            // The engine has to follow the pictures: if it stayed active, phrases would be
            // recognised while the window says it is not listening.
            EXPECT_EQ(engine_.context()->recognizerState(),
                      listening ? RecognizerStateValue::Active : RecognizerStateValue::Inactive);
        };
        // Checked before the first poll, since the starting state comes from the mode alone.
        expectListening(mode.startsListening);
        for (const Step& step : mode.steps) {
            // Each step gives the complete set of keys that are down, so nothing carries over from
            // the step before.
            keyState_.releaseAll();
            for (int key : step.down) {
                keyState_.setDown(key, true);
            }
            list.tmr_activkey_Timer();
            expectListening(step.listening);
        }
        EXPECT_EQ(list.img_listen_on->toolTip(), "Kelvora! is listening");
        EXPECT_EQ(list.img_listen_off->toolTip(), "Kelvora! is not listening");
        // Closes this window and lets pending events finish before the next mode opens its own
        // list.
        list.close();
        settle();
    }
}

TEST_F(EditorLoadTest, ActivatingTheWindowDisarmsTheToggleAndRestartsThePoll) {
    fra_main& list =
        openGame("ACTIVATION PTT\r\nKEY {F12}\r\nSHIFT=\r\nCTRL=\r\nALT=\r\nCOMMAND fire\r\n");
    keyState_.setDown(VK_F12, true);
    list.tmr_activkey_Timer();
    // A poll that sees the key down arms the toggle, and its release would then flip the listening
    // state.
    ASSERT_TRUE(list.activationMonitor()->vToggleArmed);
    // Stopped on purpose, so that finding it active after the activation proves that it was
    // started again.
    list.tmr_activkey->stop();

    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&list, &activate);
    EXPECT_FALSE(list.activationMonitor()->vToggleArmed);
    EXPECT_TRUE(list.tmr_activkey->isActive());

    // The press seen before the activation does not toggle at its release.
    keyState_.setDown(VK_F12, false);
    list.tmr_activkey_Timer();
    EXPECT_FALSE(list.activationMonitor()->vListening);
}

TEST_F(EditorLoadTest, WithoutASpeechEngineTheProgramSaysSoAndEnds) {
    engine_.setAvailable(false);
    dialogs_.answerMessage("NO SPEECH ENGINE INSTALLED", MessageAnswer::Ok);
    startFrame();
    // Loading still returns true. The message and the closing of the frame are checked only after
    // settle() has let pending events run.
    EXPECT_TRUE(frame_->loadCommandList(writeList("game.lcl", kGameList)));
    settle();

    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].icon, MessageIcon::Error);
    EXPECT_EQ(frameClosedCount_, 1);
    EXPECT_FALSE(frame_->isVisible());
    // Neither window may remain: the program ends here and does not fall back to the start screen.
    EXPECT_EQ(frame_->listWindow(), nullptr);
    EXPECT_EQ(frame_->startWindow(), nullptr);
}

TEST_F(EditorLoadTest, ClosingReleasesTheRecogniserAndBringsBackTheStartScreen) {
    fra_main& list = openGame();
    // Makes the null check after closing meaningful, since a context must have existed for the
    // window to release.
    ASSERT_NE(engine_.context(), nullptr);
    emit list.cmd_close->Click();
    settle();
    EXPECT_EQ(engine_.context(), nullptr) << "the recognition context ended with the window";
    EXPECT_EQ(frame_->listWindow(), nullptr);
    ASSERT_NE(frame_->startWindow(), nullptr);
    EXPECT_TRUE(frame_->startWindow()->isVisible());
    EXPECT_FALSE(recorder_.holdsAnything());
}

TEST_F(EditorLoadTest, AboutBoxOpensWithoutWaiting) {
    fra_main& list = openGame();
    emit list.img_about->Click();
    settle();
    frm_about* about = nullptr;
    // Nothing hands the box out, so it is looked up among the top-level windows; hidden ones are
    // skipped.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<frm_about*>(window); candidate && window->isVisible()) {
            about = candidate;
        }
    }
    ASSERT_NE(about, nullptr);
    EXPECT_FALSE(about->isModal());
    // The box is not modal and has its own window, so it is closed here and not left open for
    // later tests.
    about->close();
    settle();
}

TEST_F(EditorLoadTest, HelpCaptionFollowsFocusAndPointer) {
    fra_main& list = openGame();
    auto* button = new LiveButton(nullptr, &list);
    list.attachHelpCaption(button, list.lbl_cmd_help, "Add new voice command (INS)");
    // The steps build on each other: each one that shows the caption starts from an empty label or
    // from a caption that must stay, and focus and pointer each have to clear what they showed.
    const struct {
        const char* what;
        std::function<void()> act;
        const char* caption;
    } steps[] = {
        {"focus in",
         [&] {
             QFocusEvent in(QEvent::FocusIn);
             QCoreApplication::sendEvent(button, &in);
         },
         "Add new voice command (INS)"},
        {"focus out",
         [&] {
             QFocusEvent out(QEvent::FocusOut);
             QCoreApplication::sendEvent(button, &out);
         },
         ""},
        {"pointer moves", [&] { emit button->MouseMove(0, 0, 3, 3); },
         "Add new voice command (INS)"},
        {"pointer rests", [&] { emit button->MouseHover(); }, "Add new voice command (INS)"},
        {"pointer leaves", [&] { emit button->MouseLeave(); }, ""},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(list.lbl_cmd_help->text(), step.caption) << step.what;
    }
}

}  // namespace
}  // namespace kelvora::testing
