/*
 * Tests the panel that edits the keystrokes of the selected command, working through a loaded list
 * window and its undo history. Selecting a command slides the panel in; a key then comes from the
 * capture box, one of two combo boxes or a recording, and is stored as an edit that can be undone.
 * The tests run the slide by calling its timer handler and feed recordings through a fake capture.
 * Many of them check vChanged next to the visible rows, since an edit, its undo and a mere move
 * affect that flag differently.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QUndoStack>

#include "editor/KeyCaptureBox.h"
#include "editor/KeystrokePanel.h"
#include "editor/ListHistory.h"
#include "test_edits_fixture.h"

namespace kelvora::testing {
namespace {

TEST(KeystrokeValues, AreCorrectedAsTheyAreTyped) {
    struct Case {
        const char* typed;
        int limit;
        const char* kept;
    };
    // Text that is no finite number becomes empty, and spaces, a plus sign and leading zeros go.
    // The limit applies to the signed value and the minus is dropped afterwards: with a limit of
    // 50, 99 becomes 50 but -99 becomes 99. Fractions survive here and are rounded only when the
    // keystroke is added.
    const Case cases[] = {
        {"abc", 32767, ""},   {"", 32767, ""},   {"-300", 32767, "300"}, {"70000", 32767, "32767"},
        {"99", 50, "50"},     {"007", 50, "7"},  {"2.5", 50, "2.5"},     {"1e3", 32767, "1000"},
        {"+20", 32767, "20"}, {"-99", 50, "99"}, {" 12 ", 32767, "12"},  {"inf", 32767, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validatedValue(c.typed, c.limit).toStdString(), c.kept) << c.typed;
    }
}

class KeystrokePanelTest : public EditTest {
protected:
    /// The game list with "quick save" selected and the panel slid in.
    fra_main& openOnQuickSave() {
        // Each call opens another list, and panel then points into that one. The slide is finished
        // here so that tests start with the panel at rest.
        fra_main& list = openGame();
        clickEntry(list.lst_commands, "quick save");
        panel = list.keyPanel();
        slide();
        return list;
    }

    /// Runs the slide to its end.
    void slide() {
        // The bound keeps a slide that never stops from hanging the test.
        for (int i = 0; i < 100 && panel->tmr_showkeys->isActive(); ++i) {
            panel->tmr_showkeys_Timer();
        }
    }

    // The click toggles, so the box must be unticked beforehand. Setting the text runs the same
    // correction as typing, so 70000 has already become 32767 when the key is added.
    static void setValue(QCheckBox* box, QLineEdit* field, const QString& value) {
        box->click();
        field->setText(value);
    }

    // Null until a test opens a list; it belongs to that list's window.
    KeystrokePanel* panel = nullptr;
};

TEST_F(KeystrokePanelTest, SlidesInOnASelectionAndOutWhenItGoes) {
    fra_main& list = openGame();
    panel = list.keyPanel();
    EXPECT_FALSE(panel->fra_addkey->isVisible());
    EXPECT_FALSE(panel->fra_addkeys->isVisible());
    // Both frames begin away from their resting places: the upper one at -2475 against 75, the
    // other at 6580 against 3180.
    EXPECT_EQ(panel->keysTopTwips(), 75 - 2550);
    EXPECT_EQ(panel->addKeysLeftTwips(), 3180 + 3400);

    clickEntry(list.lst_commands, "fire");
    EXPECT_TRUE(panel->fra_addkey->isVisible());
    slide();
    EXPECT_EQ(panel->addKeysLeftTwips(), 3180);
    // Only a lower bound is checked, so the last step of the slide may carry the frame past 75.
    EXPECT_GE(panel->keysTopTwips(), 75);

    // Choosing another group takes it away, and clears what was being entered.
    panel->txt_keycombo->setText("Ctrl + a");
    list.cmb_group->setCurrentIndex(1);
    EXPECT_EQ(panel->txt_keycombo->text(), "");
    slide();
    EXPECT_FALSE(panel->fra_addkey->isVisible());
    EXPECT_FALSE(panel->fra_addkeys->isVisible());
    // The way out ends at 6615 or beyond, not at the initial 6580.
    EXPECT_GE(panel->addKeysLeftTwips(), 6615);
}

TEST_F(KeystrokePanelTest, TheThreeKeySourcesExcludeEachOther) {
    openOnQuickSave();
    QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    // Setting an index from code doesn't emit activated, so this only plants a choice for the key
    // press to clear. Below, activated is emitted by hand to stand for the user's pick.
    panel->cmb_specialkeys->setCurrentIndex(3);
    QCoreApplication::sendEvent(panel->txt_keycombo, &ctrlA);
    EXPECT_EQ(panel->txt_keycombo->text(), "Ctrl + a");
    EXPECT_EQ(panel->cmb_specialkeys->currentIndex(), 0);

    panel->cmb_mousejoy->setCurrentIndex(1);
    emit panel->cmb_mousejoy->activated(1);
    EXPECT_EQ(panel->txt_keycombo->text(), "");
    EXPECT_EQ(panel->cmb_mousejoy->currentText(), "MOUSE LEFT");

    panel->cmb_specialkeys->setCurrentIndex(5);
    emit panel->cmb_specialkeys->activated(5);
    EXPECT_EQ(panel->cmb_mousejoy->currentIndex(), 0);
    EXPECT_EQ(panel->cmb_specialkeys->currentText(), "Alt + {F4}");
}

TEST_F(KeystrokePanelTest, AddingStoresTheKeyWithItsRoundedValues) {
    struct Case {
        const char* name;
        std::function<void(KeystrokePanel&)> enter;
        const char* shown;  // the new last entry of the keystroke list
    };
    // Repeats are rounded half to even, so 2.5 gives x2 and 3.5 gives x4. The wait typed as -50 is
    // stored as 50.
    const Case cases[] = {
        {"captured, nothing ticked",
         [](KeystrokePanel& p) {
             QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
             QCoreApplication::sendEvent(p.txt_keycombo, &ctrlA);
         },
         "Ctrl + a"},
        {"special key splits its prefix into the flag",
         [](KeystrokePanel& p) { p.cmb_specialkeys->setCurrentIndex(5); }, "Alt + {F4}"},
        {"mouse with hold, wait and a repeat rounded to even",
         [](KeystrokePanel& p) {
             p.cmb_mousejoy->setCurrentIndex(1);
             setValue(p.chk_combohold, p.txt_combohold, "200");
             setValue(p.chk_combowait, p.txt_combowait, "-50");
             setValue(p.chk_comborepeat, p.txt_comborepeat, "2.5");
         },
         "MOUSE LEFT x2 h:200ms w:50ms"},
        {"a repeat of 3.5 rounds up, past the limit holds are cut",
         [](KeystrokePanel& p) {
             p.txt_keycombo->setText("x");
             setValue(p.chk_combohold, p.txt_combohold, "70000");
             setValue(p.chk_comborepeat, p.txt_comborepeat, "3.5");
         },
         "x x4 h:32767ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A newly opened list has two keystrokes for this command, so the added one is always row
        // 2.
        fra_main& list = openOnQuickSave();
        c.enter(*panel);
        emit panel->cmd_addkeycombo->Click();
        ASSERT_EQ(list.lst_keystrokes->count(), 3);
        EXPECT_EQ(list.lst_keystrokes->item(2)->text().toStdString(), c.shown);
        EXPECT_TRUE(list.vChanged);
        // The entry is cleared and the focus is back in the key box.
        EXPECT_EQ(panel->txt_keycombo->text(), "");
        EXPECT_EQ(panel->cmb_specialkeys->currentIndex(), 0);
        EXPECT_EQ(panel->cmb_mousejoy->currentIndex(), 0);
        EXPECT_FALSE(panel->chk_combohold->isChecked());
        EXPECT_TRUE(panel->txt_combohold->isReadOnly());
        // Undo takes it away again and the list is as it was loaded.
        list.history().stack().undo();
        EXPECT_EQ(list.lst_keystrokes->count(), 2);
        EXPECT_FALSE(list.vChanged);
        list.close();
    }
}

TEST_F(KeystrokePanelTest, AddingWithoutAKeyOrACommandDoesNothing) {
    fra_main& list = openOnQuickSave();
    // A valid hold time alone is not enough, and a key made only of spaces counts as no key.
    setValue(panel->chk_combohold, panel->txt_combohold, "100");
    panel->txt_keycombo->setText("   ");
    emit panel->cmd_addkeycombo->Click();
    EXPECT_EQ(list.lst_keystrokes->count(), 2);
    EXPECT_FALSE(list.vChanged);

    // The panel left showing for a command that left the list (edited into another group).
    list.lst_commands->clearSelection();
    // Adding, deleting and moving all act on the selected command, so without one each must leave
    // the list alone.
    panel->txt_keycombo->setText("a");
    emit panel->cmd_addkeycombo->Click();
    emit panel->cmd_erasekey->Click();
    emit panel->cmd_keyup->Click();
    EXPECT_FALSE(list.vChanged);
}

TEST_F(KeystrokePanelTest, DeleteAndMoveWorkOnTheSelectedKeystroke) {
    fra_main& list = openOnQuickSave();
    panel->txt_keycombo->setText("c");
    emit panel->cmd_addkeycombo->Click();
    // Adding c has changed the list. Clearing the flag and marking the history saved makes these
    // three rows the new baseline, to which the undos at the end must return.
    list.vChanged = false;
    list.history().markSaved();
    const auto shown = [&] {
        std::vector<std::string> rows;
        for (const auto& [text, position] : entries(list.lst_keystrokes)) {
            rows.push_back(text);
        }
        return rows;
    };
    ASSERT_EQ(shown(), (std::vector<std::string>{"Ctrl + Alt + {F5}", "s", "c"}));

    list.lst_keystrokes->setCurrentRow(0);
    emit panel->cmd_keyup->Click();  // the first cannot move up
    EXPECT_EQ(shown(), (std::vector<std::string>{"Ctrl + Alt + {F5}", "s", "c"}));
    emit panel->cmd_keydown->Click();
    EXPECT_EQ(shown(), (std::vector<std::string>{"s", "Ctrl + Alt + {F5}", "c"}));
    EXPECT_EQ(list.lst_keystrokes->currentRow(), 1);
    // Moving is undone like any edit but does not make the list differ from its file.
    EXPECT_FALSE(list.vChanged);
    EXPECT_TRUE(list.history().stack().canUndo());
    list.lst_keystrokes->setCurrentRow(2);
    emit panel->cmd_keydown->Click();  // the last cannot move down
    // The refused move left row 2 selected, so this lifts c over Ctrl + Alt + {F5}.
    emit panel->cmd_keyup->Click();
    EXPECT_EQ(shown(), (std::vector<std::string>{"s", "c", "Ctrl + Alt + {F5}"}));

    // Delete, by the key released in the list.
    list.lst_keystrokes->setCurrentRow(0);
    tapKey(list.lst_keystrokes, Qt::Key_Delete);
    EXPECT_EQ(shown(), (std::vector<std::string>{"c", "Ctrl + Alt + {F5}"}));
    EXPECT_TRUE(list.vChanged);
    // After a delete no neighbouring row is selected in its place.
    EXPECT_EQ(list.lst_keystrokes->currentRow(), -1);

    // Three undos take back the delete and the two moves that happened. The refused moves at
    // either end must have left nothing on the stack, or three would not reach the baseline.
    list.history().stack().undo();
    list.history().stack().undo();
    list.history().stack().undo();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Ctrl + Alt + {F5}", "s", "c"}));
    EXPECT_FALSE(list.vChanged);
}

TEST_F(KeystrokePanelTest, TheValueBoxesOpenOnlyWhileTicked) {
    openOnQuickSave();
    for (const auto& [box, field] : {std::pair{panel->chk_combohold, panel->txt_combohold},
                                     std::pair{panel->chk_combowait, panel->txt_combowait},
                                     std::pair{panel->chk_comborepeat, panel->txt_comborepeat}}) {
        EXPECT_TRUE(field->isReadOnly());
        box->click();
        EXPECT_FALSE(field->isReadOnly());
        field->setText("abc");
        EXPECT_EQ(field->text(), "");
        field->setText("12");
        // Unticking empties the field, so a value entered earlier can't come back with the next
        // tick.
        box->click();
        EXPECT_EQ(field->text(), "");
        EXPECT_TRUE(field->isReadOnly());
    }
}

TEST_F(KeystrokePanelTest, ItsButtonsShowTheirHelpAndAreNamed) {
    fra_main& list = openOnQuickSave();
    (void)list;
    const struct {
        LiveButton* button;
        QLabel* label;
        const char* text;
    } cases[] = {
        {panel->cmd_addkeycombo, panel->lbl_addkeys_help, "Add new keystroke"},
        {panel->cmd_erasekey, panel->lbl_key_help, "Delete selected keystroke (DEL)"},
        {panel->cmd_keyup, panel->lbl_key_help, "Move keystroke up"},
        {panel->cmd_keydown, panel->lbl_key_help, "Move keystroke down"},
    };
    // Three of the buttons share one help label, so leaving a button must empty it before the next
    // is tried. The accessible name has to match the help text, shortcut included.
    for (const auto& c : cases) {
        emit c.button->MouseMove(0, 0, 1, 1);
        EXPECT_EQ(c.label->text(), c.text);
        emit c.button->MouseLeave();
        EXPECT_EQ(c.label->text(), "");
        EXPECT_EQ(c.button->accessibleName(), c.text);
    }
}

}  // namespace
}  // namespace kelvora::testing

namespace kelvora::testing {
namespace {

// Builds one input event. The code is a scan code for keys and a button number for mouse buttons;
// of the times, only the differences show up in the results.
CapturedInput performed(CapturedInput::Kind kind, std::uint32_t code, bool down, std::int64_t ms) {
    return {kind, code, down, ms};
}

TEST_F(KeystrokePanelTest, RecordAddsWhatIsPerformedUntilEscapeAsOneEdit) {
    constexpr auto Key = CapturedInput::Kind::Key;
    constexpr auto Button = CapturedInput::Kind::Button;
    fra_main& list = openOnQuickSave();
    ASSERT_TRUE(panel->cmd_record->isVisible());
    emit panel->cmd_record->Click();
    ASSERT_TRUE(capture_.watching());
    EXPECT_TRUE(panel->cmd_stop->isVisible());
    EXPECT_FALSE(panel->cmd_record->isVisible());

    // Ctrl + A held 80 ms, then the left button 220 ms later, then Escape (PC scan codes).
    for (const CapturedInput& input :
         {performed(Key, 0x1D, true, 1000), performed(Key, 0x1E, true, 1010),
          performed(Key, 0x1E, false, 1090), performed(Key, 0x1D, false, 1100),
          performed(Button, 1, true, 1310), performed(Button, 1, false, 1330),
          performed(Key, 0x01, true, 2000)}) {
        // Each event is handled at once, and the Escape press at the end stops the watching
        // without being recorded itself.
        capture_.perform(input);
    }
    EXPECT_FALSE(capture_.watching());
    EXPECT_TRUE(panel->cmd_record->isVisible());
    ASSERT_EQ(list.lst_keystrokes->count(), 4);
    // The hold is A's own, 1090 - 1010 = 80. The wait runs from A's release to the next press,
    // 1310 - 1090 = 220, not from Ctrl's release at 1100. The button is held 1330 - 1310 = 20 and,
    // being last, gets no wait although Escape follows later.
    EXPECT_EQ(list.lst_keystrokes->item(2)->text(), "Ctrl + a h:80ms w:220ms");
    EXPECT_EQ(list.lst_keystrokes->item(3)->text(), "MOUSE LEFT h:20ms");
    EXPECT_TRUE(list.vChanged);

    // A single undo removes both keystrokes, so the whole recording is one edit.
    list.history().stack().undo();
    EXPECT_EQ(list.lst_keystrokes->count(), 2);
    EXPECT_FALSE(list.vChanged);
}

TEST_F(KeystrokePanelTest, StopEndsARecordingAndAFailureSaysWhy) {
    constexpr auto Key = CapturedInput::Kind::Key;
    fra_main& list = openOnQuickSave();
    emit panel->cmd_record->Click();
    capture_.perform(performed(Key, 0x13, true, 0));
    capture_.perform(performed(Key, 0x13, false, 40));
    // The press on the stop button itself is still down when it stops.
    capture_.perform(performed(CapturedInput::Kind::Button, 1, true, 500));
    emit panel->cmd_stop->Click();
    EXPECT_FALSE(capture_.watching());
    // The unreleased button press adds no row. It gives r no wait either, which would have been
    // 500 - 40 = 460.
    ASSERT_EQ(list.lst_keystrokes->count(), 3);
    EXPECT_EQ(list.lst_keystrokes->item(2)->text(), "r h:40ms");

    // Choosing another group while recording drops the recording.
    emit panel->cmd_record->Click();
    capture_.perform(performed(Key, 0x13, true, 0));
    capture_.perform(performed(Key, 0x13, false, 40));
    list.cmb_group->setCurrentIndex(1);
    EXPECT_FALSE(capture_.watching());
    // Two keystrokes from the file and the r of the first recording; the second r was dropped with
    // its recording.
    EXPECT_EQ(list.oCommand->keys(4)->size(), 3u);

    // The other group has no command selected yet, and recording needs one to add to.
    clickEntry(list.lst_commands, "fire");
    capture_.failure = "the X server has no XInput 2.2, which recording needs";
    dialogs_.answerMessage("CANNOT RECORD", MessageAnswer::Ok);
    emit panel->cmd_record->Click();
    EXPECT_EQ(dialogs_.messages().back().text,
              "The keys cannot be recorded: the X server has no XInput 2.2, which recording "
              "needs");
    // A capture that fails to start must leave the panel idle, with the reason passed on in the
    // message.
    EXPECT_FALSE(panel->recording());
}

}  // namespace
}  // namespace kelvora::testing
