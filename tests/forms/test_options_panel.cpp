/*
 * Drives the options panel inside a real list window by emitting its control signals and calling
 * its timer slots directly, so slides run without waiting for the clock. Settings travel from the
 * list's command object into the controls when the panel opens, and on OK from the controls back
 * to the command, the recogniser and the undo history. Tests set `panel` through `open()` or by
 * hand, raise it with `openPanel()`, and use `runSlides()` wherever they need a slide finished.
 * The keystroke panel shares the same window space, so several steps depend on which of the two
 * panels moves first.
 */
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QUndoStack>

#include "activation/ActivationMonitor.h"
#include "editor/KeyCaptureBox.h"
#include "editor/KeystrokePanel.h"
#include "editor/ListHistory.h"
#include "editor/OptionsPanel.h"
#include "editor/frm_changeactivation.h"
#include "speech/cls_speech.h"
#include "test_edits_fixture.h"

namespace kelvora::testing {
namespace {

// Windows virtual-key code of F12, the numbering that `keyState_.setDown` takes, as with
// VK_CONTROL below.
constexpr int VK_F12 = 0x7B;

// Adds the panel and its slide timers to the editing fixture. A test has to set `panel` before it
// calls `openPanel()`, `runSlides()` or `lineShown()`, since all three dereference it.
class OptionsPanelTest : public EditTest {
protected:
    // Loads a list from text and remembers its panel. The test that starts from `openNew()`
    // bypasses this and has to fetch the panel itself.
    fra_main& open(const char* content = kGameList) {
        fra_main& list = openGame(content);
        panel = list.optionsPanel();
        return list;
    }

    /// Clicks the tab and lets the panel rise to its end.
    void openPanel() {
        // The signal is emitted directly, so this works wherever the tab picture is at that
        // moment. It only starts the slide; the ticks come from `runSlides()`.
        emit panel->img_opttext->Click();
        runSlides();
    }

    // Ticks both panels by hand until neither timer is active. The keystroke panel goes first in
    // each round because the options panel waits for it to leave. The limit of 200 rounds turns a
    // slide that never ends into failed expectations instead of a hanging test.
    void runSlides() {
        KeystrokePanel* keys = frame_->listWindow()->keyPanel();
        for (int i = 0;
             i < 200 && (panel->tmr_showopt->isActive() || keys->tmr_showkeys->isActive()); ++i) {
            // Each timer is tested again just before its tick, since a panel that has come to rest
            // must not be pushed further while the other one is still moving.
            if (keys->tmr_showkeys->isActive()) {
                keys->tmr_showkeys_Timer();
            }
            if (panel->tmr_showopt->isActive()) {
                panel->tmr_showopt_Timer();
            }
        }
    }

    // True only when all four parts of the input line are shown, so a false result proves no more
    // than that at least one is hidden. `isHidden()` looks at the widget's own state, so the
    // answer doesn't depend on whether the parent panel is on screen.
    bool lineShown() const {
        return !panel->img_opt_activkey->isHidden() && !panel->img_opt_key->isHidden() &&
               !panel->cmd_opt_change->isHidden() && !panel->lbl_opt_key->isHidden();
    }

    // Not owned: it belongs to the list window, and stays null until a test opens a list.
    OptionsPanel* panel = nullptr;
};

TEST_F(OptionsPanelTest, ANewListOpensOnAlwaysActiveWithNoInputLine) {
    fra_main& list = openNew();
    panel = list.optionsPanel();
    openPanel();
    EXPECT_TRUE(panel->fra_options->isVisible());
    // Positions are measured from the top, so a smaller number is higher: 5385 is the resting
    // place of the closed panel, and 1600 or less counts as fully raised.
    EXPECT_LE(panel->tabTopTwips(), 1600);
    EXPECT_TRUE(panel->opt_activation[0]->isChecked());
    EXPECT_TRUE(panel->img_opt_activkey->isHidden());
    EXPECT_TRUE(panel->img_opt_key->isHidden());
    EXPECT_TRUE(panel->cmd_opt_change->isHidden());
    EXPECT_EQ(panel->lbl_opt_key->text(), "");
    EXPECT_TRUE(panel->chk_confidence->isChecked());

    // OK with nothing changed writes the same and slides away; nothing is left to save.
    emit panel->cmd_opt_ok->Click();
    runSlides();
    EXPECT_FALSE(panel->fra_options->isVisible());
    EXPECT_EQ(panel->tabTopTwips(), 5385);
    EXPECT_FALSE(list.vChanged);
}

TEST_F(OptionsPanelTest, PushToTalkNeedsAnInputThenListensOnIt) {
    fra_main& list = open();
    openPanel();
    panel->opt_activation[1]->click();
    EXPECT_TRUE(lineShown());
    EXPECT_EQ(panel->img_opt_activkey->text(), "push-to-activate");
    // The key picture follows the caption's current width with a gap of 3 pixels, so it has to be
    // placed again whenever the caption changes.
    EXPECT_EQ(panel->img_opt_key->x(),
              panel->img_opt_activkey->x() + panel->img_opt_activkey->width() + 3);

    // The answer is queued before the click because the message is raised while the click is being
    // handled.
    dialogs_.answerMessage("CANNOT CHANGE OPTIONS", MessageAnswer::Ok);
    emit panel->cmd_opt_ok->Click();
    EXPECT_EQ(dialogs_.messages().back().text, "- You must select an activation key.\r\n");
    EXPECT_EQ(dialogs_.messages().back().icon, MessageIcon::Warning);
    EXPECT_TRUE(panel->fra_options->isVisible());
    // The refused OK must leave the list's type at 0 even though option 1 is selected in the
    // panel.
    EXPECT_EQ(list.oCommand->vActivationType, 0);

    // What the activation dialog gives back lands in the input line.
    panel->lbl_opt_key->setText("Ctrl + {F12}");
    panel->chk_confidence->setChecked(true);
    emit panel->cmd_opt_ok->Click();
    runSlides();
    EXPECT_FALSE(panel->fra_options->isVisible());
    EXPECT_EQ(list.oCommand->vActivationType, 1);
    ASSERT_TRUE(list.oCommand->vActivationKey);
    // The label text is split on OK: "Ctrl + {F12}" becomes the key string "{F12}" plus the Ctrl
    // flag.
    EXPECT_EQ(list.oCommand->vActivationKey->keyString, "{F12}");
    EXPECT_TRUE(list.oCommand->vActivationKey->ctrlSet());
    EXPECT_TRUE(list.oCommand->vConfidenceThreshold);
    EXPECT_EQ(list.oSpeech->vActivationType, 1);
    // The recogniser has to get the key along with the type, or it would go on using the old
    // input.
    EXPECT_EQ(list.oSpeech->vActivationKey, list.oCommand->vActivationKey);
    // A changed setting is a change of the list: closing asks to save it.
    EXPECT_TRUE(list.vChanged);
    // In the saved text a modifier that is set is written as 1 and one that is not set leaves its
    // value empty.
    EXPECT_NE(bytes(list).find("ACTIVATION PTA\r\nKEY {F12}\r\nSHIFT=\r\nCTRL=1\r\nALT=\r\n"),
              std::string::npos)
        << bytes(list);

    // Listening follows at the next poll: only while Ctrl + F12 is held.
    keyState_.releaseAll();
    list.tmr_activkey_Timer();
    EXPECT_FALSE(list.activationMonitor()->vListening);
    keyState_.setDown(VK_CONTROL, true);
    keyState_.setDown(VK_F12, true);
    list.tmr_activkey_Timer();
    EXPECT_TRUE(list.activationMonitor()->vListening);
    keyState_.releaseAll();

    // Undo gives the old settings back, to the recogniser too.
    list.history().stack().undo();
    // A single undo step takes back type, key and threshold together, so OK must record them as
    // one entry. It also brings the list back to its saved state, which is why `vChanged` is false
    // again.
    EXPECT_EQ(list.oCommand->vActivationType, 0);
    EXPECT_EQ(list.oSpeech->vActivationType, 0);
    EXPECT_FALSE(list.oCommand->vConfidenceThreshold);
    EXPECT_FALSE(list.vChanged);
}

TEST_F(OptionsPanelTest, AlwaysActiveKeepsTheInputAndCancelWritesNothing) {
    fra_main& list = open(
        "ACTIVATION PTT\r\nKEY {F12}\r\nSHIFT=1\r\nCTRL=\r\nALT=\r\nCONFIDENCETHRESHOLD 0\r\n"
        "COMMAND fire\r\n");
    openPanel();
    // The stored word PTT selects option 3, while PTA in the test above belongs to option 1.
    EXPECT_TRUE(panel->opt_activation[3]->isChecked());
    EXPECT_EQ(panel->lbl_opt_key->text(), "Shift + {F12}");
    EXPECT_TRUE(lineShown());

    panel->opt_activation[1]->click();
    emit panel->cmd_opt_cancel->Click();
    runSlides();
    EXPECT_EQ(list.oCommand->vActivationType, 3);
    EXPECT_FALSE(list.vChanged);
    openPanel();
    // The cancelled choice of option 1 must not survive in the radio buttons: opening reads the
    // list's type again.
    EXPECT_TRUE(panel->opt_activation[3]->isChecked());

    panel->opt_activation[0]->click();
    EXPECT_FALSE(lineShown());
    emit panel->cmd_opt_ok->Click();
    // Checked without running the slide, so OK has to write the settings at once and not when the
    // panel reaches the bottom.
    EXPECT_EQ(list.oCommand->vActivationType, 0);
    ASSERT_TRUE(list.oCommand->vActivationKey);
    // Type 0 needs no input, yet the key and its Shift flag are kept, so a later switch back finds
    // them.
    EXPECT_EQ(list.oCommand->vActivationKey->keyString, "{F12}");
    EXPECT_TRUE(list.oCommand->vActivationKey->shiftSet());
}

TEST_F(OptionsPanelTest, TheKeystrokePanelLeavesFirstAndStaysAwayWhileItIsOpen) {
    fra_main& list = open();
    KeystrokePanel* keys = list.keyPanel();
    clickEntry(list.lst_commands, "fire");
    // Lets the keystroke panel come to rest in view first; otherwise the options panel would have
    // nothing to wait for.
    for (int i = 0; i < 100 && keys->tmr_showkeys->isActive(); ++i) {
        keys->tmr_showkeys_Timer();
    }
    ASSERT_TRUE(keys->fra_addkey->isVisible());

    emit panel->img_opttext->Click();
    // The panel waits while the keystroke list half is still in view.
    panel->tmr_showopt_Timer();
    EXPECT_EQ(panel->tabTopTwips(), 5385);
    runSlides();
    EXPECT_FALSE(keys->fra_addkey->isVisible());
    EXPECT_LE(panel->tabTopTwips(), 1600);

    // Selecting an entry normally raises the keystroke panel, as "fire" did above; with the
    // options open it must stay down.
    clickEntry(list.lst_commands, "reload");
    EXPECT_FALSE(keys->fra_addkey->isVisible());

    // The tab does nothing while the panel is still going down.
    emit panel->cmd_opt_cancel->Click();
    // One tick puts the panel on its way down, so the next click on the tab arrives in the middle
    // of the slide.
    panel->tmr_showopt_Timer();
    emit panel->img_opttext->Click();
    EXPECT_EQ(panel->vOptionsPanelSlide, 1);
    runSlides();
    EXPECT_FALSE(panel->fra_options->isVisible());
}

TEST_F(OptionsPanelTest, ChangeTakesTheInputFromTheActivationDialog) {
    fra_main& list = open(
        "ACTIVATION PTT\r\nKEY {F12}\r\nSHIFT=1\r\nCTRL=\r\nALT=\r\nCONFIDENCETHRESHOLD 0\r\n"
        "COMMAND fire\r\n");
    openPanel();
    std::string preselected;
    // The handler is registered before the click, because the dialog is opened and finished within
    // the click itself. The text it finds is copied out, since the dialog may be gone afterwards.
    whenShown<frm_changeactivation>([&](frm_changeactivation& dialog) {
        preselected = dialog.txt_keyactivation->text().toStdString();
        QKeyEvent ctrlQ(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
        QCoreApplication::sendEvent(dialog.txt_keyactivation, &ctrlQ);
        emit dialog.cmd_ok->Click();
    });
    emit panel->cmd_opt_change->Click();
    EXPECT_EQ(preselected, "Shift + {F12}");
    // The new input replaces the old one completely: Shift from the loaded list is dropped and not
    // merged with Ctrl.
    EXPECT_EQ(panel->lbl_opt_key->text(), "Ctrl + q");
    // Nothing reaches the list before OK.
    EXPECT_EQ(list.oCommand->vActivationKey->keyString, "{F12}");

    // A cancelled dialog leaves the input as it was.
    whenShown<frm_changeactivation>(
        [](frm_changeactivation& dialog) { emit dialog.cmd_cancel->Click(); });
    emit panel->cmd_opt_change->Click();
    EXPECT_EQ(panel->lbl_opt_key->text(), "Ctrl + q");
    emit panel->cmd_opt_ok->Click();
    EXPECT_EQ(list.oCommand->vActivationKey->keyString, "q");
    EXPECT_TRUE(list.oCommand->vActivationKey->ctrlSet());
    EXPECT_FALSE(list.oCommand->vActivationKey->shiftSet());
}

TEST_F(OptionsPanelTest, TheConfidenceHelpOpensTheHelpWindow) {
    open();
    std::string title;
    std::string text;
    // Replaces the opening of the help window with a recorder, so no modal window holds up the
    // test.
    frame_->setHelpWindow([&](const std::string& t, const std::string& x) {
        title = t;
        text = x;
    });
    openPanel();
    emit panel->btn_helpconfidence->Click();
    EXPECT_EQ(title, "What is \"use Confidence Threshold\"?");
    // The start of the text and one later heading are compared, which shows that the paragraphs
    // and their blank lines arrive without repeating the whole text here.
    EXPECT_EQ(text.substr(0, 52), "If checked, \"use Confidence Threshold\" will verify h");
    EXPECT_NE(text.find("\r\n\r\nCONS: "), std::string::npos);
}

TEST_F(OptionsPanelTest, OkAndCancelShowTheirHelp) {
    fra_main& list = open();
    (void)list;
    // `std::pair` turns each caption into a `const char*`, which gives both entries one type, as
    // the braced list needs.
    for (const auto& [button, caption] : {std::pair{panel->cmd_opt_ok, "Accept changes"},
                                          std::pair{panel->cmd_opt_cancel, "Cancel changes"}}) {
        emit button->MouseMove(0, 0, 1, 1);
        EXPECT_EQ(panel->lbl_opt_help->text(), caption);
        emit button->MouseLeave();
        EXPECT_EQ(panel->lbl_opt_help->text(), "");
    }
}

}  // namespace
}  // namespace kelvora::testing
