/*
 * Edits a loaded list through the window's buttons, keys and dialogs, and follows each change into
 * the widgets, the command list, the list's bytes and the numbers under which the fake engine
 * hears a phrase. A click that opens a dialog returns only once the dialog is closed, so the code
 * that works the dialog is registered with whenShown beforehand, just as message answers are
 * queued first. Edits pass through an undo stack that also decides whether the list counts as
 * changed. A changed list asks before closing, so a test either clears vChanged or queues an
 * answer to that question.
 */
#include <QAccessible>
#include <QFocusEvent>
#include <QLabel>
#include <QUndoStack>

#include "editor/GroupCommandEdits.h"
#include "editor/ListHistory.h"
#include "speech/cls_speech.h"
#include "test_edits_fixture.h"

namespace kelvora::testing {
namespace {

// kGameList: 1 "pause game" (no group), 2 "fire" and 3 "reload" (weapons), 4 "quick save"
// (menus). Filter entries: 0 "All groups", 1 "weapons", 2 "menus".

TEST_F(EditTest, AddingACommandShowsItOnlyWhereTheFilterShowsItsGroup) {
    struct Case {
        const char* name;
        int filter;      // the group filter entry chosen before adding
        int groupEntry;  // the group chosen in the dialog
        Entries shown;   // the command list afterwards
        bool selected;   // the new command is selected
    };
    // In the last case the command is added but belongs to "menus" while "weapons" is shown, so
    // the visible list stays as it was and nothing gets selected.
    const Case cases[] = {
        {"all groups, any group",
         0,
         2,
         {{"pause game", 1}, {"fire", 2}, {"reload", 3}, {"quick save", 4}, {"jump", 5}},
         true},
        {"its own group", 1, 1, {{"fire", 2}, {"reload", 3}, {"jump", 5}}, true},
        {"another group", 1, 2, {{"fire", 2}, {"reload", 3}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fra_main& list = openGame();
        chooseGroup(list, c.filter);
        addCommand(list.cmd_addcommand, "jump", c.groupEntry);
        EXPECT_EQ(entries(list.lst_commands), c.shown);
        // The null check comes first because there may be no current entry when the filter hides
        // the new command.
        EXPECT_EQ(list.lst_commands->currentItem() != nullptr &&
                      list.lst_commands->currentItem()->text() == "jump",
                  c.selected);
        // The four commands of the game list make the new one number 5. Entry 0 of the dialog
        // means no group, so the chosen entry equals the stored group number.
        EXPECT_EQ(*list.oCommand->command(5), (CommandRecord{"jump", c.groupEntry}));
        // Heard at once, wherever it is shown.
        EXPECT_EQ(heardAs("jump"), 5);
        EXPECT_TRUE(list.vChanged);
        // An accepted command empties the dialog's fields, or the next dialog would open with
        // "jump" in it.
        EXPECT_TRUE(list.edits()->addCommandFields.Command.empty());
        // Without this, close() would ask about saving, and no answer is queued for that.
        list.vChanged = false;
        list.close();
    }
}

TEST_F(EditTest, TheDialogPreselectsTheFilteredGroupAndKeepsARefusedDuplicate) {
    fra_main& list = openGame();
    chooseGroup(list, 2);
    // No group has the number -1, so the check below also fails if the dialog never opened.
    int preselected = -1;
    // FIRE exists as "fire": nothing is added, and nothing is said.
    whenShown<frm_addcommand>([&](frm_addcommand& dialog) {
        preselected = dialog.chosenGroup();
        dialog.txt_command->setText("FIRE");
        emit dialog.cmd_add->Click();
    });
    // Returns after the dialog has closed, which is why the captured value can be checked on the
    // next line.
    emit list.cmd_addcommand->Click();
    EXPECT_EQ(preselected, 2);
    EXPECT_EQ(list.oCommand->commandCount(), 4);
    EXPECT_FALSE(list.vChanged);
    EXPECT_TRUE(dialogs_.messages().empty());

    // The next dialog opens with the refused text.
    QString shown;
    whenShown<frm_addcommand>([&](frm_addcommand& dialog) {
        // Read before cancelling, because cancelling empties the field that carried the text over.
        shown = dialog.txt_command->text();
        emit dialog.cmd_cancel->Click();
    });
    emit list.cmd_addcommand->Click();
    EXPECT_EQ(shown, "FIRE");
    // The refused text is offered once more and then dropped: after a cancel the next dialog
    // starts empty.
    EXPECT_TRUE(list.edits()->addCommandFields.Command.empty());
    EXPECT_TRUE(list.edits()->addCommandFields.Cancelled);
}

TEST_F(EditTest, EditingACommandKeepsOrDropsItsEntryByTheFilter) {
    struct Case {
        const char* name;
        int filter;
        int groupEntry;
        Entries shown;
    };
    const Case cases[] = {
        {"all groups: replaced in place",
         0,
         2,
         {{"pause game", 1}, {"shoot", 2}, {"reload", 3}, {"quick save", 4}}},
        {"same group: replaced in place", 1, 1, {{"shoot", 2}, {"reload", 3}}},
        {"moved to another group: gone from the list", 1, 2, {{"reload", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fra_main& list = openGame();
        chooseGroup(list, c.filter);
        clickEntry(list.lst_commands, "fire");
        // Kept for comparison: the keystrokes on show must stay the same in all three cases, even
        // when the edited command leaves the filtered list.
        const Entries keystrokes = entries(list.lst_keystrokes);
        int preselected = -1;
        QString shown;
        whenShown<frm_addcommand>([&](frm_addcommand& dialog) {
            preselected = dialog.chosenGroup();
            shown = dialog.txt_command->text();
            dialog.txt_command->setText("shoot");
            dialog.cmb_group->setCurrentIndex(c.groupEntry);
            emit dialog.cmd_add->Click();
        });
        // Double-clicking an entry opens the same dialog as the modify button, and here the signal
        // stands in for the mouse.
        emit list.lst_commands->itemDoubleClicked(list.lst_commands->currentItem());
        EXPECT_EQ(shown, "fire");
        EXPECT_EQ(preselected, 1);
        EXPECT_EQ(entries(list.lst_commands), c.shown);
        EXPECT_EQ(entries(list.lst_keystrokes), keystrokes);
        // Editing keeps the command's number: "shoot" is still 2, whichever group it was moved to.
        EXPECT_EQ(*list.oCommand->command(2), (CommandRecord{"shoot", c.groupEntry}));
        EXPECT_EQ(heardAs("shoot"), 2);
        // The old phrase has to leave the engine's grammar too, or it would still trigger the
        // renamed command.
        EXPECT_EQ(heardAs("fire"), std::nullopt);
        // Reset after the edit, so the group used here does not carry over into the next dialog.
        EXPECT_EQ(list.edits()->addCommandFields.GroupNr, 0);
        EXPECT_TRUE(list.vChanged);
        list.vChanged = false;
        list.close();
    }
}

TEST_F(EditTest, EditingToAnotherCommandsTextIsAcceptedAndBothAreHeard) {
    fra_main& list = openGame();
    clickEntry(list.lst_commands, "reload");
    whenShown<frm_addcommand>([](frm_addcommand& dialog) {
        // Adding a phrase that already exists is refused, but changing an existing command to it
        // is allowed.
        dialog.txt_command->setText("fire");
        emit dialog.cmd_add->Click();
    });
    emit list.cmd_modifycommand->Click();
    EXPECT_EQ(list.oCommand->command(3)->commandString, "fire");
    const auto result = engine_.match({"fire"});
    ASSERT_TRUE(result);
    // Compares the phrase and not a number, because commands 2 and 3 now share it.
    EXPECT_EQ(result->Properties.front().Name, "fire");
}

TEST_F(EditTest, DeletingACommandAsksThenRenumbersTheLaterOnes) {
    fra_main& list = openGame();
    clickEntry(list.lst_commands, "fire");
    // Declining comes first: the question alone must leave both the list and its changed flag
    // untouched.
    dialogs_.answerMessage("DELETE COMMAND", MessageAnswer::Cancel);
    emit list.cmd_erasecommand->Click();
    EXPECT_EQ(list.oCommand->commandCount(), 4);
    EXPECT_FALSE(list.vChanged);

    dialogs_.answerMessage("DELETE COMMAND", MessageAnswer::Ok);
    // The Delete key, on its release in the command list.
    tapKey(list.lst_commands, Qt::Key_Delete);
    // Two questions by now, the declined one and this one.
    ASSERT_EQ(dialogs_.messages().size(), 2u);
    EXPECT_EQ(dialogs_.messages().back().text, "Delete command 'fire'?");
    EXPECT_EQ(dialogs_.messages().back().icon, MessageIcon::Question);
    EXPECT_EQ(dialogs_.messages().back().buttons, MessageButtons::OkCancel);
    // With number 2 gone, "reload" moves from 3 to 2 and "quick save" from 4 to 3. The engine has
    // to use the same new numbers, which the calls to heardAs check.
    EXPECT_EQ(entries(list.lst_commands),
              (Entries{{"pause game", 1}, {"reload", 2}, {"quick save", 3}}));
    EXPECT_EQ(list.lst_keystrokes->count(), 0);
    EXPECT_EQ(heardAs("reload"), 2);
    EXPECT_EQ(heardAs("quick save"), 3);
    EXPECT_EQ(heardAs("fire"), std::nullopt);
    EXPECT_TRUE(list.vChanged);

    // What "reload" plays is reload's key, under its new number.
    recorder_.clear();
    ASSERT_TRUE(engine_.say({"reload"}));
    // Shift and R twice, since "reload" repeats its key two times. The key moved along with its
    // command.
    EXPECT_EQ(keysDown(), (std::vector<int>{0x10, 0x52, 0x10, 0x52}));
}

TEST_F(EditTest, EditButtonsDoNothingWithoutASelection) {
    fra_main& list = openGame();
    // "All groups" is not a group of its own, so the two group buttons have nothing to act on
    // either.
    chooseGroup(list, 0);
    for (LiveButton* button :
         {list.cmd_modifycommand, list.cmd_erasecommand, list.cmd_editgroup, list.cmd_erasegroup}) {
        emit button->Click();
    }
    tapKey(list.lst_commands, Qt::Key_Delete);
    EXPECT_TRUE(dialogs_.messages().empty());
    // No entry dialog may have opened either, which the message log alone would not show.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(list.vChanged);
}

TEST_F(EditTest, GroupNamesAreRefusedWhenTakenInAnyCaseIncludingAllGroups) {
    struct Case {
        const char* name;
        bool rename;  // rename "weapons" (else add)
        const char* typed;
        const char* refusal;  // the title of the refusal, or nothing
        Entries groups;
    };
    // Names are compared without regard to case, and "All groups" counts as taken although it is
    // only a filter entry. Surrounding spaces are part of the name, so "  guns " is new. A group
    // may be renamed to its own name in other letters, because only other groups are compared.
    const Case cases[] = {
        {"add a new name",
         false,
         "vehicles",
         nullptr,
         {{"All groups", 0}, {"weapons", 1}, {"menus", 2}, {"vehicles", 3}}},
        {"add an existing name in another case",
         false,
         "MENUS",
         "NOT ADDED",
         {{"All groups", 0}, {"weapons", 1}, {"menus", 2}}},
        {"add all groups",
         false,
         "all groups",
         "NOT ADDED",
         {{"All groups", 0}, {"weapons", 1}, {"menus", 2}}},
        {"add with spaces kept",
         false,
         "  guns ",
         nullptr,
         {{"All groups", 0}, {"weapons", 1}, {"menus", 2}, {"  guns ", 3}}},
        {"rename to another group's name",
         true,
         "Menus",
         "NOT MODIFIED",
         {{"All groups", 0}, {"weapons", 1}, {"menus", 2}}},
        {"rename to all groups",
         true,
         "ALL GROUPS",
         "NOT MODIFIED",
         {{"All groups", 0}, {"weapons", 1}, {"menus", 2}}},
        {"rename to its own name in capitals",
         true,
         "WEAPONS",
         nullptr,
         {{"All groups", 0}, {"WEAPONS", 1}, {"menus", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.clearRecords();
        fra_main& list = openGame();
        // Chooses "weapons", the group a rename works on; for an added name it makes no
        // difference.
        chooseGroup(list, 1);
        // Taken before the dialog opens, to prove that a refusal leaves the list identical down to
        // the byte.
        const std::string before = bytes(list);
        if (c.refusal != nullptr) {
            dialogs_.answerMessage(c.refusal, MessageAnswer::Ok);
        }
        QString shown;
        whenShown<frm_addgroup>([&](frm_addgroup& dialog) {
            shown = dialog.txt_group->text();
            dialog.txt_group->setText(c.typed);
            emit dialog.cmd_add->Click();
        });
        // emit expands to nothing in Qt, so this simply calls Click on whichever button the
        // condition picks.
        emit(c.rename ? list.cmd_editgroup : list.cmd_addgroup)->Click();
        EXPECT_EQ(shown, c.rename ? "weapons" : "");
        EXPECT_EQ(entries(list.cmb_group), c.groups);
        if (c.refusal != nullptr) {
            ASSERT_EQ(dialogs_.messages().size(), 1u);
            EXPECT_EQ(dialogs_.messages().front().text,
                      "Another group already exists by that name");
            EXPECT_EQ(dialogs_.messages().front().icon, MessageIcon::Warning);
            EXPECT_EQ(bytes(list), before);
            EXPECT_FALSE(list.vChanged);
        } else {
            EXPECT_TRUE(list.vChanged);
            // A renamed group keeps its number and its commands; an added one is chosen and
            // shows no commands.
            EXPECT_EQ(list.cmb_group->currentIndex(), c.rename ? 1 : 3);
            EXPECT_EQ(list.lst_commands->count(), c.rename ? 2 : 0);
        }
        // Applies to added names only, refused ones included: unlike a refused command, a refused
        // group name is not kept for the next dialog. After a rename the check passes whatever the
        // field holds.
        EXPECT_TRUE(list.edits()->addGroupFields.Group.empty() || c.rename);
        list.vChanged = false;
        list.close();
    }
}

TEST_F(EditTest, DeletingAGroupFreesItsCommandsAndRenumbersTheLaterGroups) {
    fra_main& list = openGame();
    chooseGroup(list, 1);
    // Answering No must leave both groups in place.
    dialogs_.answerMessage("ERASE GROUP", MessageAnswer::No);
    emit list.cmd_erasegroup->Click();
    EXPECT_EQ(list.oCommand->groupCount(), 2);

    dialogs_.answerMessage("ERASE GROUP", MessageAnswer::Yes);
    emit list.cmd_erasegroup->Click();
    EXPECT_EQ(dialogs_.messages().back().text,
              "Are you sure you want to delete group \"weapons\"?\r\n"
              "All commands in the group will be assigned to no group.");
    EXPECT_EQ(dialogs_.messages().back().icon, MessageIcon::Warning);
    EXPECT_EQ(dialogs_.messages().back().buttons, MessageButtons::YesNo);
    EXPECT_EQ(entries(list.cmb_group), (Entries{{"All groups", 0}, {"menus", 1}}));
    // The deleted group was the one being shown, so the filter falls back to "All groups" and all
    // four commands appear.
    EXPECT_EQ(list.cmb_group->currentIndex(), 0);
    EXPECT_EQ(list.lst_commands->count(), 4);
    // "fire" was in group 1 and now has no group, which is stored as 0. "quick save" stays in
    // "menus", whose number drops from 2 to 1, so its own group number has to drop as well.
    EXPECT_EQ(list.oCommand->command(2)->groupNumber, 0);
    EXPECT_EQ(list.oCommand->command(4)->groupNumber, 1);
    EXPECT_EQ(heardAs("fire"), 2);
    EXPECT_TRUE(list.vChanged);
}

TEST_F(EditTest, UndoAndRedoWalkBackToTheSavedBytesAndForwardAgain) {
    fra_main& list = openGame();
    const std::string loaded = bytes(list);
    QUndoStack& stack = list.history().stack();

    // One of every edit.
    addGroup(list.cmd_addgroup, "vehicles");
    // Entry 3 is the group "vehicles" just added, so this command depends on the edit before it.
    addCommand(list.cmd_addcommand, "boost", 3);
    // Adding a group also selects it in the filter, so "fire" can only be clicked after going back
    // to all groups.
    chooseGroup(list, 0);
    clickEntry(list.lst_commands, "fire");
    whenShown<frm_addcommand>([](frm_addcommand& dialog) {
        dialog.txt_command->setText("shoot");
        // Entry 2 is "menus", the group deleted below, so undoing that deletion has to bring this
        // membership back too.
        dialog.cmb_group->setCurrentIndex(2);
        emit dialog.cmd_add->Click();
    });
    emit list.cmd_modifycommand->Click();
    clickEntry(list.lst_commands, "pause game");
    dialogs_.answerMessage("DELETE COMMAND", MessageAnswer::Ok);
    emit list.cmd_erasecommand->Click();
    chooseGroup(list, 1);
    whenShown<frm_addgroup>([](frm_addgroup& dialog) {
        dialog.txt_group->setText("guns");
        emit dialog.cmd_add->Click();
    });
    emit list.cmd_editgroup->Click();
    // Deletes "menus" while "shoot" and "quick save" are in it, so both end up without a group.
    chooseGroup(list, 2);
    dialogs_.answerMessage("ERASE GROUP", MessageAnswer::Yes);
    emit list.cmd_erasegroup->Click();
    // One step for each edit. The filter changes and clicks in between must not add steps of their
    // own, or six undos would not reach the loaded state.
    ASSERT_EQ(stack.count(), 6);
    const std::string edited = bytes(list);
    // Deleting "pause game", which was 1, moved every later command down by one: "shoot" from 2 to
    // 1 and "boost" from 5 to 4.
    EXPECT_EQ(heardAs("shoot"), 1);
    EXPECT_EQ(heardAs("boost"), 4);

    for (int i = 0; i < 6; ++i) {
        // Checked before each undo, so the list must count as changed right up to the last step
        // back.
        EXPECT_TRUE(list.vChanged) << i;
        stack.undo();
    }
    // Comparing bytes covers names, order, groups and keystrokes at once; the flag must agree that
    // nothing differs any more.
    EXPECT_EQ(bytes(list), loaded);
    EXPECT_FALSE(list.vChanged);
    EXPECT_EQ(entries(list.cmb_group), (Entries{{"All groups", 0}, {"weapons", 1}, {"menus", 2}}));
    // Undo may leave the filter on some group, so it is set explicitly before the whole list is
    // compared.
    chooseGroup(list, 0);
    EXPECT_EQ(entries(list.lst_commands),
              (Entries{{"pause game", 1}, {"fire", 2}, {"reload", 3}, {"quick save", 4}}));
    // The engine has to follow each undo: the old phrases are back under their old numbers, and
    // the added or renamed ones are no longer heard.
    EXPECT_EQ(heardAs("pause game"), 1);
    EXPECT_EQ(heardAs("fire"), 2);
    EXPECT_EQ(heardAs("boost"), std::nullopt);
    EXPECT_EQ(heardAs("shoot"), std::nullopt);
    // The closing question does not come: the list is as it was loaded.
    EXPECT_TRUE(list.close());

    fra_main& again = openGame();
    (void)again;
}

TEST_F(EditTest, RedoAfterUndoGivesTheEditedListAndSavingMovesTheCleanPoint) {
    fra_main& list = openGame();
    QUndoStack& stack = list.history().stack();
    addCommand(list.cmd_addcommand, "jump", 1);
    addGroup(list.cmd_addgroup, "vehicles");
    const std::string edited = bytes(list);
    // Two edits were made, so two undos lead back to the loaded list and two redos to the edited
    // one.
    stack.undo();
    stack.undo();
    stack.redo();
    stack.redo();
    EXPECT_EQ(bytes(list), edited);
    EXPECT_EQ(heardAs("jump"), 5);
    EXPECT_EQ(entries(list.cmb_group).back(), (std::pair<std::string, int>{"vehicles", 3}));

    const std::string path = writeList("saved.lcl", "");
    // Points the list at a separate file, so that saving does not write to the one that was
    // loaded.
    list.vCommandFile = path;
    dialogs_.answerMessage("SAVED", MessageAnswer::Ok);
    // Saving makes the current position on the undo stack the clean one, in place of the loaded
    // state.
    emit list.cmd_save->Click();
    EXPECT_FALSE(list.vChanged);
    // Stepping away from the saved position marks the list as changed, even though this undo leads
    // towards the loaded list.
    stack.undo();
    EXPECT_TRUE(list.vChanged);
    stack.redo();
    EXPECT_FALSE(list.vChanged);
    stack.undo();
    // The saved state can no longer be reached by redo once another edit replaces it.
    addGroup(list.cmd_addgroup, "boats");
    // The stack is two edits deep again, exactly as when it was saved, but the second edit is now
    // "boats" and not "vehicles". Depth alone must not make the list count as saved.
    EXPECT_TRUE(list.vChanged);
    dialogs_.answerMessage("SAVE?", MessageAnswer::No);
    EXPECT_TRUE(list.close());
}

TEST_F(EditTest, UndoingADeletedGroupPutsItsCommandsBackInIt) {
    fra_main& list = openGame();
    chooseGroup(list, 1);
    dialogs_.answerMessage("ERASE GROUP", MessageAnswer::Yes);
    emit list.cmd_erasegroup->Click();
    // Has to restore the name, the number, the membership of the commands and the filter choice
    // together.
    list.history().stack().undo();
    EXPECT_EQ(entries(list.cmb_group), (Entries{{"All groups", 0}, {"weapons", 1}, {"menus", 2}}));
    EXPECT_EQ(list.cmb_group->currentIndex(), 1);
    EXPECT_EQ(entries(list.lst_commands), (Entries{{"fire", 2}, {"reload", 3}}));
    // While the group was deleted, "menus" was number 1; putting "weapons" back as 1 moves it to 2
    // again, and "quick save" with it.
    EXPECT_EQ(list.oCommand->command(4)->groupNumber, 2);
}

TEST_F(EditTest, TheEditMenuUndoesAndRedoesWithItsShortcutsShown) {
    fra_main& list = openGame();
    // The menu belongs to the frame and not to the list window, so the actions are looked up there
    // by object name.
    auto* undo = frame_->findChild<QAction*>("mnu_edit_undo");
    auto* redo = frame_->findChild<QAction*>("mnu_edit_redo");
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    EXPECT_EQ(undo->shortcut(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(redo->shortcut(), QKeySequence("Ctrl+Shift+Z"));
    EXPECT_FALSE(undo->isEnabled());
    addGroup(list.cmd_addgroup, "vehicles");
    EXPECT_TRUE(undo->isEnabled());
    // The entry names the edit it would take back; the ampersand marks the menu's access key.
    EXPECT_EQ(undo->text(), "&Undo Add group 'vehicles'");
    undo->trigger();
    EXPECT_EQ(list.oCommand->groupCount(), 2);
    EXPECT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(list.oCommand->groupCount(), 3);
    dialogs_.answerMessage("SAVE?", MessageAnswer::No);
    list.close();
    // The actions outlive the list, so they have to be switched off when the list and its history
    // go.
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
}

TEST_F(EditTest, ANewListIsBuiltFromNothing) {
    fra_main& list = openNew();
    addGroup(list.cmd_addgroup, "weapons");
    addCommand(list.cmd_addcommand, "fire", 1);
    // The filter is on the new group at this point; going back to all groups lets the next command
    // be added outside it.
    chooseGroup(list, 0);
    addCommand(list.cmd_addcommand, "pause", 0);
    // Commands without a group are written first and the groups with their commands after them. So
    // "pause" precedes "fire" in the file although it was added second and is number 2 in the
    // running list.
    EXPECT_EQ(bytes(list),
              "ACTIVATION AA\r\nCONFIDENCETHRESHOLD 1\r\nCOMMAND pause\r\nGROUP weapons\r\n"
              "COMMAND fire\r\n");
    EXPECT_EQ(heardAs("fire"), 1);
    EXPECT_EQ(heardAs("pause"), 2);
    dialogs_.answerMessage("SAVE?", MessageAnswer::Cancel);
    // Cancel keeps the window open and makes close() return false, so the same list can be closed
    // again with another answer.
    EXPECT_FALSE(list.close());
    dialogs_.answerMessage("SAVE?", MessageAnswer::No);
    EXPECT_TRUE(list.close());
}

TEST_F(EditTest, AListTheEngineCannotListenToIsStillEdited) {
    engine_.setRefusesGrammar(true);
    // Queued before the list is opened, since the message appears during opening.
    dialogs_.answerMessage("CANNOT LISTEN", MessageAnswer::Ok);
    fra_main& list = openGame();
    EXPECT_EQ(dialogs_.messages().back().title, "CANNOT LISTEN");
    // Edits normally reach the engine as well, so this shows that they do not depend on a grammar
    // it accepted.
    addGroup(list.cmd_addgroup, "vehicles");
    EXPECT_EQ(list.oCommand->groupCount(), 3);
    EXPECT_TRUE(list.vChanged);
    dialogs_.answerMessage("SAVE?", MessageAnswer::No);
    EXPECT_TRUE(list.close());
}

TEST_F(EditTest, InsertOnItsReleaseOpensTheAddCommandDialog) {
    fra_main& list = openGame();
    bool opened = false;
    whenShown<frm_addcommand>([&](frm_addcommand& dialog) {
        opened = true;
        emit dialog.cmd_cancel->Click();
    });
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QCoreApplication::sendEvent(list.lst_commands, &press);
    // The press alone must do nothing; like Delete in this list, Insert acts when the key is let
    // go.
    EXPECT_FALSE(opened);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Insert, Qt::NoModifier);
    // Returns only after the dialog has been opened and cancelled, so the flag can be checked
    // straight away.
    QCoreApplication::sendEvent(list.lst_commands, &release);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(list.vChanged);
}

TEST_F(EditTest, EveryEditButtonShowsItsHelpOnFocusAndPointerAndClearsIt) {
    fra_main& list = openGame();
    // Command buttons share one label and group buttons another, so a caption shown in the wrong
    // place is noticed.
    const struct {
        LiveButton* button;
        QLabel* label;
        const char* text;
    } cases[] = {
        {list.cmd_addcommand, list.lbl_cmd_help, "Add new voice command (INS)"},
        {list.cmd_modifycommand, list.lbl_cmd_help, "Edit selected command"},
        {list.cmd_erasecommand, list.lbl_cmd_help, "Delete selected command (DEL)"},
        {list.cmd_addgroup, list.lbl_grp_help, "Add new group"},
        {list.cmd_editgroup, list.lbl_grp_help, "Edit selected group"},
        {list.cmd_erasegroup, list.lbl_grp_help, "Delete selected group"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QFocusEvent in(QEvent::FocusIn);
        QCoreApplication::sendEvent(c.button, &in);
        EXPECT_EQ(c.label->text(), c.text);
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(c.button, &out);
        EXPECT_EQ(c.label->text(), "");
        // Starts from the empty label left by the focus test, so the text can only come from the
        // pointer.
        emit c.button->MouseMove(0, 0, 1, 1);
        EXPECT_EQ(c.label->text(), c.text);
        emit c.button->MouseLeave();
        EXPECT_EQ(c.label->text(), "");
    }
}

// An utterance decided on the grammar before "fire" was deleted carries the old numbers: the
// command said is played by what it is, never by the number that now names another command.
TEST_F(EditTest, ARecognitionDecidedBeforeADeletionPlaysTheCommandSaid) {
    struct Case {
        const char* said;
        std::vector<int> played;
        const char* shown;
    };
    const Case cases[] = {
        {"reload", {0x10, 0x52, 0x10, 0x52}, "reload "},  // was 3, is 2; 3 is "quick save"
        {"fire", {}, ""},                                 // gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        fra_main& list = openGame();
        // Matches the phrase without delivering it, so the result keeps the numbers from before
        // the deletion.
        const auto decided = engine_.match({c.said});
        ASSERT_TRUE(decided);
        clickEntry(list.lst_commands, "fire");
        dialogs_.answerMessage("DELETE COMMAND", MessageAnswer::Ok);
        emit list.cmd_erasecommand->Click();
        recorder_.clear();
        // Delivers the stored result after the list has changed. For "reload" it still carries 3,
        // which now belongs to "quick save", so playing by number would press the wrong keys.
        engine_.raiseRecognition(*decided);
        EXPECT_EQ(keysDown(), c.played);
        EXPECT_EQ(list.txt_lastreco->text().toStdString(), c.shown);
        // The deletion marked the list as changed; clearing the flag lets it close without a
        // question before the next case.
        list.vChanged = false;
        list.close();
    }
}

}  // namespace
}  // namespace kelvora::testing
