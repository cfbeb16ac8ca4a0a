// The activation input dialog through its real widgets on the offscreen platform: what each
// input shows when the dialog opens, every way of leaving it and what the caller then reads,
// the joystick detection on a fake driver, its place and skin, and its names for assistive
// technology.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QRadioButton>

#include "forms/test_livebutton_events.h"
#include "platform/fake/FakeJoystickDriver.h"
#include "test_changeactivation_fixture.h"
#include "widgets/Artwork.h"

namespace kelvora::testing {
namespace {

// The title is the same for the missing input and for a key without a name; only the text tells
// the two messages apart.
constexpr char kCannotAssign[] = "CANNOT ASSIGN INPUT";
constexpr char kNoInput[] = "- No input selected!";

// Puts the fake driver behind the fixture's joysticks() hook, so a test can press buttons or
// unplug a joystick while the dialog is reading it.
class ChangeActivationTest : public ChangeActivationFixture<FakeJoystickDriver> {
protected:
    FakeJoystickDriver& joysticks() override { return joysticks_; }

    /// The messages shown so far, as "TITLE: text".
    std::vector<std::string> messages() const {
        std::vector<std::string> shown;
        for (const auto& message : dialogs_.messages()) {
            shown.push_back(message.title + ": " + message.text);
        }
        return shown;
    }

    FakeJoystickDriver joysticks_;
};

/// Which panel shows: the index of the one input kind whose panel is visible, -1 for none.
int visiblePanel(const frm_changeactivation& dialog) {
    // The order is the numbering used throughout: 0 key, 1 joystick, 2 mouse, as in
    // opt_activation. isVisible() is also false while the dialog itself is hidden, so the result
    // has a meaning only during a showing.
    const bool shown[] = {dialog.fra_key->isVisible(), dialog.fra_joy->isVisible(),
                          dialog.cmb_mouse->isVisible()};
    int found = -1;
    for (int kind = 0; kind < 3; ++kind) {
        if (shown[kind]) {
            if (found >= 0) {
                return 99;  // more than one
            }
            found = kind;
        }
    }
    return found;
}

int checkedOption(const frm_changeactivation& dialog) {
    for (int kind = 0; kind < 3; ++kind) {
        if (dialog.opt_activation[static_cast<std::size_t>(kind)]->isChecked()) {
            return kind;
        }
    }
    return -1;
}

TEST_F(ChangeActivationTest, OpensWithTheInputPreselected) {
    struct Case {
        const char* input;
        int kind;  // option selected and panel shown, -1 none
        const char* keyBox;
        const char* mouseEntry;
        const char* joystick;
    };
    // The start of the string picks the kind: "MOUSE" gives 2, "JOY" gives 1, an empty string
    // none, and the other texts here are key combinations. Each row also lists the boxes of the
    // kinds not chosen, which have to stay empty or on their header.
    const Case cases[] = {
        {"", -1, "", "-- buttons --", ""},
        {"Ctrl + {F1}", 0, "Ctrl + {F1}", "-- buttons --", ""},
        // A special key goes into the box, not into the special-keys list.
        {"{TAB}", 0, "{TAB}", "-- buttons --", ""},
        {"Shift + ", 0, "Shift + ", "-- buttons --", ""},
        // Only the start of the string decides: this is a key combination.
        {"Shift + MOUSE LEFT", 0, "Shift + MOUSE LEFT", "-- buttons --", ""},
        {"MOUSE RIGHT", 2, "", "MOUSE RIGHT", ""},
        {"MOUSE5", 2, "", "MOUSE5", ""},
        // A mouse input the list does not offer (a wheel step written into the file by hand):
        // the search stops at the end of the list and leaves the header.
        {"MOUSE WHEELUP", 2, "", "-- buttons --", ""},
        {"JOY0 BTN 1+3", 1, "", "-- buttons --", "JOY0 BTN 1+3"},
        {"JOY1 HAT 22.5", 1, "", "-- buttons --", "JOY1 HAT 22.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        run(c.input, [&](frm_changeactivation& dialog) {
            EXPECT_EQ(checkedOption(dialog), c.kind);
            EXPECT_EQ(visiblePanel(dialog), c.kind);
            EXPECT_EQ(dialog.shownInput(), c.kind);
            EXPECT_EQ(dialog.txt_keyactivation->text().toStdString(), c.keyBox);
            EXPECT_EQ(dialog.cmb_special->currentIndex(), 0);
            EXPECT_EQ(dialog.cmb_mouse->currentText().toStdString(), c.mouseEntry);
            EXPECT_EQ(dialog.lbl_joy->text().toStdString(), c.joystick);
            EXPECT_FALSE(dialog.fra_detect->isVisible());
            EXPECT_FALSE(dialog.fra_detect2->isVisible());
            // Read while the dialog is open: from the second row on, the row before has left the
            // flag true, yet it has to be false until this showing is cancelled.
            EXPECT_FALSE(fields_.Cancelled);
            emit dialog.cmd_cancel->Click();
        });
        EXPECT_TRUE(fields_.Cancelled);
        EXPECT_EQ(fields_.selectedAction, c.input) << "Cancel leaves the input alone";
    }
}

TEST_F(ChangeActivationTest, EveryWayOfLeavingGivesItsResult) {
    using Act = std::function<void(frm_changeactivation&)>;
    const Act ok = [](frm_changeactivation& dialog) { emit dialog.cmd_ok->Click(); };
    // One way to leave the dialog. act runs while it is showing and has to end with it closed, or
    // the modal showing would not return; cancelled and result are what the caller finds in
    // fields_ afterwards.
    struct Case {
        const char* name;
        const char* input;
        Act act;
        bool cancelled;
        const char* result;
        int noInputMessages;  // "- No input selected!" shown, each answered with OK
    };
    const Case cases[] = {
        {"the preselected key combination comes back unchanged", "Ctrl + {F1}", ok, false,
         "Ctrl + {F1}", 0},
        {"the preselected mouse button", "MOUSE RIGHT", ok, false, "MOUSE RIGHT", 0},
        {"the preselected joystick input", "JOY0 HAT 90", ok, false, "JOY0 HAT 90", 0},
        {"a combination pressed in the key box", "",
         [](frm_changeactivation& d) {
             d.opt_activation[0]->click();
             pressKey(d.txt_keyactivation, Qt::Key_F1, Qt::ControlModifier);
             EXPECT_EQ(d.txt_keyactivation->text(), "Ctrl + {F1}");
             emit d.cmd_ok->Click();
         },
         false, "Ctrl + {F1}", 0},
        {"a special key empties the key box and wins", "",
         [](frm_changeactivation& d) {
             d.opt_activation[0]->click();
             // The box shows "Ctrl + {F1}" first, so the empty text after the choice proves that
             // the special key cleared it and that OK did not just find an unused box.
             pressKey(d.txt_keyactivation, Qt::Key_F1, Qt::ControlModifier);
             choose(d.cmb_special, "{TAB}");
             EXPECT_EQ(d.txt_keyactivation->text(), "");
             emit d.cmd_ok->Click();
         },
         false, "{TAB}", 0},
        {"choosing the header of the special keys also empties the box", "q",
         [](frm_changeactivation& d) {
             // The "q" preselects the key kind, so picking the header leaves that kind with
             // neither a key nor a special key, and OK is refused with the message. The expected
             // result is empty, not "q": by then selectedAction has been emptied, and the Cancel
             // that follows does not bring the old input back.
             choose(d.cmb_special, "-- special keys --");
             EXPECT_EQ(d.txt_keyactivation->text(), "");
             emit d.cmd_ok->Click();
             emit d.cmd_cancel->Click();
         },
         true, "", 1},
        {"a key pressed after a special key puts the list back to its header", "",
         [](frm_changeactivation& d) {
             d.opt_activation[0]->click();
             // The later of the two entries counts: the key press resets the special-keys list to
             // index 0, so OK gives "a" and not "Alt + {F4}".
             choose(d.cmb_special, "Alt + {F4}");
             pressKey(d.txt_keyactivation, Qt::Key_A);
             EXPECT_EQ(d.cmb_special->currentIndex(), 0);
             emit d.cmd_ok->Click();
         },
         false, "a", 0},
        {"Escape and Enter in the key box are keys like any other", "",
         [](frm_changeactivation& d) {
             d.opt_activation[0]->click();
             d.txt_keyactivation->setFocus();
             // In the key box neither key reaches the dialog as accept or cancel. Each press
             // replaces the last, so after Return and then Escape the result is "{ESC}".
             pressKey(d.txt_keyactivation, Qt::Key_Return);
             EXPECT_TRUE(d.isVisible());
             pressKey(d.txt_keyactivation, Qt::Key_Escape);
             EXPECT_TRUE(d.isVisible());
             emit d.cmd_ok->Click();
         },
         false, "{ESC}", 0},
        {"a mouse button", "",
         [](frm_changeactivation& d) {
             d.opt_activation[2]->click();
             choose(d.cmb_mouse, "MOUSE4");
             emit d.cmd_ok->Click();
         },
         false, "MOUSE4", 0},
        {"the hidden panels keep their contents; the selected kind decides", "",
         [](frm_changeactivation& d) {
             // Goes key, mouse, key, mouse: the "b" typed first is still in the box on the return
             // to the key panel, and OK takes "MOUSE LEFT" because the mouse option is the one
             // checked last.
             d.opt_activation[0]->click();
             pressKey(d.txt_keyactivation, Qt::Key_B);
             d.opt_activation[2]->click();
             EXPECT_EQ(visiblePanel(d), 2);
             choose(d.cmb_mouse, "MOUSE LEFT");
             d.opt_activation[0]->click();
             EXPECT_EQ(visiblePanel(d), 0);
             EXPECT_EQ(d.txt_keyactivation->text(), "b");
             d.opt_activation[2]->click();
             emit d.cmd_ok->Click();
         },
         false, "MOUSE LEFT", 0},
        {"nothing selected: the message, the dialog stays, then Cancel", "",
         [](frm_changeactivation& d) {
             emit d.cmd_ok->Click();
             EXPECT_TRUE(d.isVisible());
             emit d.cmd_cancel->Click();
         },
         true, "", 1},
        {"the mouse kind with its header: the message", "MOUSE WHEELUP",
         [](frm_changeactivation& d) {
             // "MOUSE WHEELUP" checks the mouse option but leaves the list on its header, so the
             // first OK is refused. The dialog stays open, and a real choice from the list makes
             // the second OK succeed.
             emit d.cmd_ok->Click();
             EXPECT_TRUE(d.isVisible());
             choose(d.cmb_mouse, "MOUSE MIDDLE");
             emit d.cmd_ok->Click();
         },
         false, "MOUSE MIDDLE", 1},
        {"the joystick kind with no input yet: the message", "",
         [](frm_changeactivation& d) {
             d.opt_activation[1]->click();
             emit d.cmd_ok->Click();
             EXPECT_TRUE(d.isVisible());
             emit d.cmd_cancel->Click();
         },
         true, "", 1},
        {"Cancel after changes leaves the caller's input", "{F12}",
         [](frm_changeactivation& d) {
             pressKey(d.txt_keyactivation, Qt::Key_A);
             emit d.cmd_cancel->Click();
         },
         true, "{F12}", 0},
        {"Escape released cancels", "{F12}",
         [](frm_changeactivation& d) {
             // Focus goes to an option first, because "{F12}" opens on the key kind and an Escape
             // in the key box would be taken as input.
             d.opt_activation[0]->setFocus();
             pressKey(d.opt_activation[0], Qt::Key_Escape);
         },
         true, "{F12}", 0},
        {"Enter released on an option accepts", "MOUSE5",
         [](frm_changeactivation& d) {
             d.opt_activation[2]->setFocus();
             pressKey(d.opt_activation[2], Qt::Key_Return);
         },
         false, "MOUSE5", 0},
        {"closing the window cancels", "MOUSE5", [](frm_changeactivation& d) { d.close(); }, true,
         "MOUSE5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.clearRecords();
        for (int i = 0; i < c.noInputMessages; ++i) {
            dialogs_.answerMessage(kCannotAssign, MessageAnswer::Ok);
        }
        run(c.input, c.act);
        EXPECT_EQ(fields_.Cancelled, c.cancelled);
        EXPECT_EQ(fields_.selectedAction, c.result);
        EXPECT_EQ(messages(),
                  std::vector<std::string>(static_cast<std::size_t>(c.noInputMessages),
                                           std::string(kCannotAssign) + ": " + kNoInput));
        for (const auto& message : dialogs_.messages()) {
            EXPECT_EQ(message.icon, MessageIcon::Warning);
            EXPECT_EQ(message.buttons, MessageButtons::Ok);
        }
    }
}

// The press of an unnamed key is refused with a message but changes nothing: the box keeps "q",
// and the OK that follows returns it as if no key had been pressed.
TEST_F(ChangeActivationTest, AKeyWithoutANameKeepsWhatTheBoxShowed) {
    dialogs_.answerMessage(kCannotAssign, MessageAnswer::Ok);
    run("q", [](frm_changeactivation& d) {
        // The menu key types no character and has no special name.
        pressKey(d.txt_keyactivation, Qt::Key_Menu, Qt::ShiftModifier);
        EXPECT_EQ(d.txt_keyactivation->text(), "q");
        emit d.cmd_ok->Click();
    });
    EXPECT_EQ(fields_.selectedAction, "q");
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_EQ(dialogs_.messages()[0].title, kCannotAssign);
    EXPECT_NE(dialogs_.messages()[0].text.find("no name"), std::string::npos);
}

TEST_F(ChangeActivationTest, EachShowingStartsFromTheFields) {
    // The caller reuses its fields: a Cancel of the last showing does not stick.
    run("MOUSE4", [](frm_changeactivation& d) { emit d.cmd_cancel->Click(); });
    // Makes sure the second showing really starts from a flag left true; without that the check
    // for false below would prove nothing.
    ASSERT_TRUE(fields_.Cancelled);
    run("JOY0 BTN 2", [](frm_changeactivation& d) {
        EXPECT_EQ(checkedOption(d), 1);
        emit d.cmd_ok->Click();
    });
    EXPECT_FALSE(fields_.Cancelled);
    EXPECT_EQ(fields_.selectedAction, "JOY0 BTN 2");
}

TEST_F(ChangeActivationTest, SkinnedAndPlacedLeftOfTheFramesCentre) {
    fields_.selectedAction.clear();
    frm_changeactivation dialog(fields_, dialogs_, layout_, joysticks_, &frame_);
    const QImage& picture = dialog.picBackground();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(dialog.size(), picture.size());
    EXPECT_EQ(dialog.opacity(), 240);
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.isModal());
    // The corners are the colour key, cut out of the window.
    EXPECT_FALSE(dialog.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(dialog.mask().contains(QPoint(dialog.width() / 2, dialog.height() / 2)));
    // The detection frames at 390, 475 twips, the second one right of the first.
    EXPECT_EQ(dialog.fra_detect->pos(), QPoint(26, 31));
    // At 15 twips to the pixel, 390 becomes 26 and 475 becomes 31.67, cut to 31. The second frame
    // begins where the first one ends.
    EXPECT_EQ(dialog.fra_detect2->pos(), QPoint(26 + dialog.fra_detect->width(), 31));

    whenShown<frm_changeactivation>([this](frm_changeactivation& d) {
        const QRect around = frame_.frameGeometry();
        // 800 twips are 53 pixels in integer division. For a frame at x 100 and 1000 wide with a
        // dialog 400 wide, the result is 100 + 500 - 200 - 53 = 347.
        EXPECT_EQ(d.x(), around.x() + around.width() / 2 - d.width() / 2 - 800 / 15);
        EXPECT_EQ(d.y(), around.y() + around.height() / 2 - d.height() / 2);
        emit d.cmd_cancel->Click();
    });
    // Starts from a corner, so that the position checked in the callback has to come from the
    // placement done when the dialog is shown.
    dialog.move(0, 0);
    dialog.exec();
}

TEST_F(ChangeActivationTest, ControlsAreNamedForAssistiveTechnology) {
    run("", [](frm_changeactivation& d) {
        const auto face = [](QWidget* widget) {
            return QAccessible::queryAccessibleInterface(widget);
        };
        const struct {
            QWidget* widget;
            QAccessible::Role role;
            const char* name;
        } controls[] = {
            {d.opt_activation[0], QAccessible::RadioButton, "Key"},
            {d.opt_activation[1], QAccessible::RadioButton, "Joystick Button or HAT"},
            {d.opt_activation[2], QAccessible::RadioButton, "Mouse input"},
            {d.txt_keyactivation, QAccessible::EditableText, "Key combination"},
            {d.cmd_joyselect, QAccessible::Button, "Select"},
            {d.cmd_joy_ok, QAccessible::Button, "Take detected input"},
            {d.cmd_joy_cancel, QAccessible::Button, "Discard detected input"},
            {d.cmd_ok, QAccessible::Button, "OK"},
            {d.cmd_cancel, QAccessible::Button, "Cancel"},
            {d.cmb_special, QAccessible::ComboBox, "Special key"},
            {d.cmb_mouse, QAccessible::ComboBox, "Mouse button"},
        };
        for (const auto& control : controls) {
            SCOPED_TRACE(control.name);
            QAccessibleInterface* accessible = face(control.widget);
            ASSERT_NE(accessible, nullptr);
            EXPECT_EQ(accessible->role(), control.role);
            EXPECT_EQ(control.widget->accessibleName().toStdString(), control.name);
            // A drop-down list may report its current entry as its text, so for that role only
            // accessibleName is compared.
            if (control.role != QAccessible::ComboBox) {
                EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), control.name);
            }
            if (control.role == QAccessible::Button) {
                ASSERT_NE(accessible->actionInterface(), nullptr);
                EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(
                    QAccessibleActionInterface::pressAction()));
            }
        }
        // The key box is read-only: what it shows comes from the keys pressed.
        EXPECT_TRUE(face(d.txt_keyactivation)->state().readOnly);
        // The press action works like a click.
        d.opt_activation[2]->click();
        choose(d.cmb_mouse, "MOUSE RIGHT");
        face(d.cmd_ok)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
    EXPECT_EQ(fields_.selectedAction, "MOUSE RIGHT");
}

TEST_F(ChangeActivationTest, DraggedByItsBackgroundWithTheLeftButtonOnly) {
    frm_changeactivation dialog(fields_, dialogs_, layout_, joysticks_, &frame_);
    dialog.show();
    // A point of the background below the option buttons, and one on the keyboard panel.
    const QPoint background(dialog.opt_activation[2]->geometry().bottomLeft() + QPoint(0, 30));
    // The point must lie inside the mask and have no child on it. Over a child, the press would go
    // to that child and the first two cases would not test the background.
    ASSERT_TRUE(dialog.mask().contains(background));
    ASSERT_EQ(dialog.childAt(background), nullptr);
    // Checks the key option so that its panel is shown; childAt() passes over hidden widgets, and
    // the panel case would otherwise land on the dialog.
    dialog.opt_activation[0]->click();
    const QPoint onPanel = dialog.fra_key->geometry().center();
    const struct {
        const char* name;
        QPoint at;
        Qt::MouseButton button;
        bool moves;
    } cases[] = {
        {"background, left", background, Qt::LeftButton, true},
        {"background, right", background, Qt::RightButton, false},
        {"keyboard panel, left", onPanel, Qt::LeftButton, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.move(300, 200);
        // childAt() gives null on the bare background, and the dialog itself is then the target.
        // The events are sent straight to the target, so the point is converted to its own
        // coordinates as well as to global ones.
        QWidget* target = dialog.childAt(c.at) != nullptr ? dialog.childAt(c.at) : &dialog;
        const QPoint at = target->mapFrom(&dialog, c.at);
        const QPoint global = target->mapToGlobal(at);
        const QPoint by(40, -24);
        test::mouse(target, QEvent::MouseButtonPress, c.button, c.button, at, global);
        // Moves in four equal steps: (10, -6), (20, -12), (30, -18), (40, -24). Each offset is
        // counted from the press, not from the step before, so a dragged dialog ends at 300 + 40
        // and 200 - 24.
        for (int step = 1; step <= 4; ++step) {
            test::mouse(target, QEvent::MouseMove, Qt::NoButton, c.button, at + by * step / 4,
                        global + by * step / 4);
        }
        test::mouse(target, QEvent::MouseButtonRelease, c.button, Qt::NoButton, at + by,
                    global + by);
        EXPECT_EQ(dialog.pos(), c.moves ? QPoint(340, 176) : QPoint(300, 200));
    }
    dialog.hide();
}

TEST_F(ChangeActivationTest, TabReachesEveryControlInReadingOrder) {
    frm_changeactivation dialog(fields_, dialogs_, layout_, joysticks_, &frame_);
    const std::vector<QWidget*> expected = {dialog.opt_activation[0], dialog.opt_activation[1],
                                            dialog.opt_activation[2], dialog.txt_keyactivation,
                                            dialog.cmb_special,       dialog.cmd_joyselect,
                                            dialog.cmb_mouse,         dialog.cmd_joy_ok,
                                            dialog.cmd_joy_cancel,    dialog.cmd_ok,
                                            dialog.cmd_cancel};
    std::vector<QWidget*> reached;
    QWidget* at = dialog.opt_activation[0];
    // Follows the focus chain from the first option and keeps the expected controls in the order
    // met; other Tab stops are passed over. The chain is a ring: if a control is missing, the walk
    // meets the earlier ones again and the comparison fails, and the bound of 100 ends it in any
    // case.
    for (int i = 0; i < 100 && reached.size() < expected.size(); ++i, at = at->nextInFocusChain()) {
        if ((at->focusPolicy() & Qt::TabFocus) &&
            std::find(expected.begin(), expected.end(), at) != expected.end()) {
            reached.push_back(at);
        }
    }
    EXPECT_EQ(reached, expected);
}

// --- joystick detection on the fake driver

/// A step that waits until the detection display reads `expected` and has read the
/// joysticks some more times, so a display that should stay has had the chance to change.
Step displayReads(frm_changeactivation& dialog, FakeJoystickDriver& driver,
                  const std::string& expected) {
    // The text is compared only after 20 more reads. Until then the step gives false and is tried
    // again, so a display that would change late is not accepted too early. The dialog is held by
    // reference and has to outlive the step.
    Step settled = afterReads(driver, 20);
    return [&dialog, expected, settled] {
        return settled() && dialog.lbl_joydetect->text().toStdString() == expected;
    };
}

TEST_F(ChangeActivationTest, DetectionKeepsTheLargestCombinationUntilAllIsReleased) {
    // change is applied to the driver, then shown is the text the display has to settle on. The
    // rows build on each other: a row starts from the buttons and the display that the one before
    // left behind.
    struct Row {
        std::function<void(FakeJoystickDriver&)> change;
        const char* shown;
    };
    const Row rows[] = {
        {[](FakeJoystickDriver&) {}, ""},
        {[](FakeJoystickDriver& j) { j.setButtons(0, {1}); }, "JOY0 BTN 1"},
        {[](FakeJoystickDriver& j) {
             j.setButtons(0, {1, 2});
         },
         "JOY0 BTN 1+2"},
        // Letting go of the buttons one by one keeps the combination on show.
        {[](FakeJoystickDriver& j) { j.setButtons(0, {1}); }, "JOY0 BTN 1+2"},
        {[](FakeJoystickDriver& j) { j.setButtons(0, {}); }, "JOY0 BTN 1+2"},
        // After everything was released the next input replaces it, smaller or not.
        {[](FakeJoystickDriver& j) { j.setButtons(0, {3}); }, "JOY0 BTN 3"},
        {[](FakeJoystickDriver& j) { j.setPOV(0, 9000); }, "JOY0 HAT 90"},
        {[](FakeJoystickDriver& j) {
             // Button 3 was still held while the HAT moved, so both are let go here. The driver
             // gives the HAT in hundredths of a degree, so 9000 reads "HAT 90", and that stays
             // after the release.
             j.setPOV(0, JOY_POVCENTERED);
             j.setButtons(0, {});
         },
         "JOY0 HAT 90"},
        // A later joystick wins.
        {[](FakeJoystickDriver& j) {
             j.setButtons(0, {2});
             j.setButtons(1, {4});
         },
         "JOY1 BTN 4"},
    };
    joysticks_.plug(0);
    joysticks_.plug(1);
    run("", [&](frm_changeactivation& d) {
        d.opt_activation[1]->click();
        // The whole script is prepared before Select is clicked, because that click does not
        // return until the detection ends. The last step ends it; without that step the click
        // would go on waiting.
        std::vector<Step> steps;
        for (const Row& row : rows) {
            // The step runs long after this loop. Capturing by reference still works, because row
            // refers to an element of rows, which lives until the end of the test.
            steps.push_back(doing([&] {
                EXPECT_TRUE(d.detecting());
                EXPECT_TRUE(d.fra_detect->isVisible() && d.fra_detect2->isVisible());
                row.change(joysticks_);
            }));
            steps.push_back(displayReads(d, joysticks_, row.shown));
        }
        steps.push_back(doing([&] { emit d.cmd_joy_ok->Click(); }));
        runSteps(std::move(steps));
        emit d.cmd_joyselect->Click();  // returns when the detection ends
        EXPECT_FALSE(d.detecting());
        EXPECT_FALSE(d.fra_detect->isVisible());
        EXPECT_FALSE(d.fra_detect2->isVisible());
        // Taking the detected input moves it from the detection display to lbl_joy, where the
        // dialog's own OK picks it up.
        EXPECT_EQ(d.lbl_joydetect->text(), "");
        EXPECT_EQ(d.lbl_joy->text(), "JOY1 BTN 4");
        emit d.cmd_ok->Click();
    });
    EXPECT_FALSE(fields_.Cancelled);
    EXPECT_EQ(fields_.selectedAction, "JOY1 BTN 4");
}

TEST_F(ChangeActivationTest, HowTheDetectionEnds) {
    // end is run once "JOY0 BTN 5" has been detected, in a dialog opened with "JOY0 BTN 1"; the
    // two differ so that result tells which one was taken. A null joystickAfter means that end
    // closes the whole dialog, not only the detection.
    struct Case {
        const char* name;
        std::function<void(frm_changeactivation&)> end;
        const char* joystickAfter;  // lbl_joy once the detection ended, if the dialog stays
        bool cancelled;
        const char* result;
    };
    const Case cases[] = {
        {"its OK takes what was detected",
         [](frm_changeactivation& d) { emit d.cmd_joy_ok->Click(); }, "JOY0 BTN 5", false,
         "JOY0 BTN 5"},
        {"its Cancel discards it", [](frm_changeactivation& d) { emit d.cmd_joy_cancel->Click(); },
         "JOY0 BTN 1", false, "JOY0 BTN 1"},
        // The dialog's own buttons stay usable and end the detection with the dialog; OK takes
        // the chosen input, not what is being detected.
        {"the dialog's OK", [](frm_changeactivation& d) { emit d.cmd_ok->Click(); }, nullptr, false,
         "JOY0 BTN 1"},
        {"the dialog's Cancel", [](frm_changeactivation& d) { emit d.cmd_cancel->Click(); },
         nullptr, true, "JOY0 BTN 1"},
        {"closing the window", [](frm_changeactivation& d) { d.close(); }, nullptr, true,
         "JOY0 BTN 1"},
        {"Escape", [](frm_changeactivation& d) { pressKey(d.cmd_joy_ok, Qt::Key_Escape); }, nullptr,
         true, "JOY0 BTN 1"},
    };
    joysticks_.plug(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the second case on, button 5 is still down from the case before; releasing it lets
        // every case begin with nothing pressed.
        joysticks_.setButtons(0, {});
        run("JOY0 BTN 1", [&](frm_changeactivation& d) {
            runSteps({doing([&] { joysticks_.setButtons(0, {5}); }),
                      displayReads(d, joysticks_, "JOY0 BTN 5"), doing([&] { c.end(d); })});
            emit d.cmd_joyselect->Click();
            EXPECT_FALSE(d.detecting());
            if (c.joystickAfter != nullptr) {
                EXPECT_TRUE(d.isVisible());
                EXPECT_EQ(d.lbl_joy->text(), c.joystickAfter);
                emit d.cmd_ok->Click();
            } else {
                EXPECT_FALSE(d.isVisible());
            }
        });
        // Nothing reads the joysticks any more.
        const int reads = joysticks_.readCount();
        // The condition is never true, so events are processed for the full time. A detection
        // still running would read the driver in that time and raise the count.
        processUntil([] { return false; }, 50);
        EXPECT_EQ(joysticks_.readCount(), reads);
        EXPECT_EQ(fields_.Cancelled, c.cancelled);
        EXPECT_EQ(fields_.selectedAction, c.result);
    }
}

TEST_F(ChangeActivationTest, DestroyingTheDialogDuringDetectionEndsIt) {
    joysticks_.plug(0);
    fields_.selectedAction.clear();
    // The dialog lives on the heap because a step deletes it, and the QPointer turns null at that
    // moment, which lets the test ask for it afterwards.
    QPointer<frm_changeactivation> dialog =
        new frm_changeactivation(fields_, dialogs_, layout_, joysticks_, &frame_);
    dialog->show();
    // The delete happens while cmd_joyselect_Click is still waiting further up the stack. Whatever
    // that method does after its wait runs without its object, and this test covers that path.
    runSteps({afterReads(joysticks_, 10), doing([&] { delete dialog.data(); })});
    dialog->cmd_joyselect_Click();  // returns once the dialog is gone
    EXPECT_TRUE(dialog.isNull());
    const int reads = joysticks_.readCount();
    processUntil([] { return false; }, 50);
    EXPECT_EQ(joysticks_.readCount(), reads);
}

TEST_F(ChangeActivationTest, DetectionWithoutJoystickSaysSoAndEndsWithItsButtons) {
    run("", [&](frm_changeactivation& d) {
        d.opt_activation[1]->click();
        // With nothing plugged in, no wait begins, but the two frames stay up with the notice in
        // lbl_joystate. It takes one of their buttons to hide them, and OK with nothing detected
        // leaves lbl_joy empty.
        emit d.cmd_joyselect->Click();  // nothing to detect: returns at once
        EXPECT_FALSE(d.detecting());
        EXPECT_TRUE(d.fra_detect->isVisible() && d.fra_detect2->isVisible());
        EXPECT_EQ(d.lbl_joydetect->text(), "");
        EXPECT_TRUE(d.lbl_joystate->text().startsWith("No joystick found"));
        emit d.cmd_joy_ok->Click();
        EXPECT_FALSE(d.fra_detect->isVisible() || d.fra_detect2->isVisible());
        EXPECT_EQ(d.lbl_joy->text(), "");
        emit d.cmd_cancel->Click();
    });
    EXPECT_TRUE(fields_.Cancelled);
}

TEST_F(ChangeActivationTest, AJoystickUnpluggedDuringDetectionIsReported) {
    joysticks_.plug(0);
    run("", [&](frm_changeactivation& d) {
        d.opt_activation[1]->click();
        const auto state = [&d] { return d.lbl_joystate->text().toStdString(); };
        // Steps made with doing() act once; the bare lambdas are conditions waited for. They
        // follow one session: button 2 detected, joystick 0 unplugged and reported, plugged in
        // again with the notice gone, button 3 detected, then a second joystick announced.
        runSteps({
            doing([&] { joysticks_.setButtons(0, {2}); }),
            displayReads(d, joysticks_, "JOY0 BTN 2"),
            doing([&] { joysticks_.unplug(0); }),
            [&] { return state().find("unplugged") != std::string::npos; },
            // What was detected before stays; the detection goes on.
            doing([&] {
                // Runs between the unplugging and the replugging, so it shows that the loss of the
                // joystick neither clears the display nor ends the wait.
                EXPECT_EQ(d.lbl_joydetect->text(), "JOY0 BTN 2");
                EXPECT_TRUE(d.detecting());
                joysticks_.plug(0);
            }),
            [&] { return state().empty(); },
            doing([&] { joysticks_.setButtons(0, {3}); }),
            displayReads(d, joysticks_, "JOY0 BTN 3"),
            doing([&] { joysticks_.plug(1); }),
            [&] { return state().find("plugged in") != std::string::npos; },
            doing([&] { emit d.cmd_joy_ok->Click(); }),
        });
        emit d.cmd_joyselect->Click();
        EXPECT_EQ(d.lbl_joy->text(), "JOY0 BTN 3");
        emit d.cmd_ok->Click();
    });
    EXPECT_EQ(fields_.selectedAction, "JOY0 BTN 3");
}

TEST_F(ChangeActivationTest, ASecondSelectDuringDetectionStartsNoSecondOne) {
    joysticks_.plug(0);
    run("", [&](frm_changeactivation& d) {
        d.opt_activation[1]->click();
        bool nestedReturned = false;
        runSteps({afterReads(joysticks_, 10), doing([&] {
                      // This click is made while the first one is still waiting. It has to come
                      // back without a wait of its own, and the flag set after it records that it
                      // did return; the Cancel step then ends the one detection there is.
                      emit d.cmd_joyselect->Click();
                      nestedReturned = true;
                  }),
                  doing([&] { emit d.cmd_joy_cancel->Click(); })});
        emit d.cmd_joyselect->Click();
        EXPECT_TRUE(nestedReturned);
        emit d.cmd_cancel->Click();
    });
}

}  // namespace
}  // namespace kelvora::testing
