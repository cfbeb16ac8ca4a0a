/*
 * Checks what assistive technology is told about the editor, the start screen and their pop-ups,
 * by asking Qt's accessibility interfaces for names, roles and actions. controlsOf collects the
 * controls a person operates, nameOf reads the name of each, and expectNamed fails for a nameless
 * one or for an image button that offers no press action. The tests run this sweep over a whole
 * window and then compare chosen controls with exact texts. Two further tests walk the Tab order
 * and work a dialog through the press action.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QPointer>
#include <set>

#include "speech/frm_setup.h"
#include "test_edits_fixture.h"
#include "widgets/frm_about.h"
#include "widgets/frm_helpwindow.h"

namespace kelvora::testing {
namespace {

struct Control {
    std::string objectName;
    QAccessible::Role role;
    std::string name;
};

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

/// The name a screen reader gives a control. On Linux a drop-down list's own name is its
/// current entry; what it is for comes from the label that names it.
std::string nameOf(QWidget* widget) {
    QAccessibleInterface* face = accessible(widget);
    if (face->role() == QAccessible::ComboBox) {
        // The first label found gives the name. A drop-down list without one yields an empty
        // string, which expectNamed reports, instead of passing with its current entry.
        for (const auto& [other, relation] : face->relations(QAccessible::Label)) {
            return other->text(QAccessible::Name).toStdString();
        }
        return {};
    }
    return face->text(QAccessible::Name).toStdString();
}

/// Every control a person operates inside `window` - the image buttons, text boxes, lists,
/// drop-down lists and check boxes - as assistive technology sees it.
std::vector<Control> controlsOf(QWidget* window) {
    std::vector<Control> found;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // A drop-down list brings widgets of its own that pass these casts, such as the item view
        // of its popup, so a match is dropped again when its parent is the list or the popup's
        // container. parentWidget() is not null here, because every widget found is a descendant
        // of window.
        const bool operated = qobject_cast<LiveButton*>(widget) != nullptr ||
                              qobject_cast<QLineEdit*>(widget) != nullptr ||
                              qobject_cast<QAbstractItemView*>(widget) != nullptr ||
                              qobject_cast<QComboBox*>(widget) != nullptr ||
                              qobject_cast<QCheckBox*>(widget) != nullptr;
        // The views inside a drop-down list belong to it.
        if (!operated || qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr ||
            widget->parentWidget()->inherits("QComboBoxPrivateContainer")) {
            continue;
        }
        found.push_back(
            {widget->objectName().toStdString(), accessible(widget)->role(), nameOf(widget)});
    }
    return found;
}

/// Every operated control has a name, and image buttons are push buttons that the press
/// action clicks.
void expectNamed(QWidget* window) {
    for (const Control& control : controlsOf(window)) {
        SCOPED_TRACE(window->objectName().toStdString() + " " + control.objectName);
        EXPECT_FALSE(control.name.empty());
        // Client is the role Qt gives a plain QWidget, so it would mean that no specific role was
        // set.
        EXPECT_NE(control.role, QAccessible::Client);
    }
    for (LiveButton* button : window->findChildren<LiveButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        QAccessibleInterface* face = accessible(button);
        EXPECT_EQ(face->role(), QAccessible::Button);
        // The next check dereferences this interface, so a null one ends the function here; the
        // calling test itself goes on.
        ASSERT_NE(face->actionInterface(), nullptr);
        EXPECT_TRUE(face->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
        // The picture inside is part of the button.
        EXPECT_EQ(face->childCount(), 0);
    }
}

TEST_F(EditTest, TheEditorsControlsAreNamedAsTheirCaptionsAndFaces) {
    fra_main& list = openGame();
    expectNamed(&list);
    const std::pair<QWidget*, const char*> names[] = {
        {list.cmd_addcommand, "Add new voice command (INS)"},
        {list.cmd_modifycommand, "Edit selected command"},
        {list.cmd_erasecommand, "Delete selected command (DEL)"},
        {list.cmd_addgroup, "Add new group"},
        {list.cmd_editgroup, "Edit selected group"},
        {list.cmd_erasegroup, "Delete selected group"},
        {list.cmd_save, "Save"},
        {list.cmd_saveas, "Save As"},
        {list.cmd_close, "Close"},
        {list.img_about, "About"},
        {list.cmb_group, "Group"},
        {list.lst_commands, "Spoken commands"},
        {list.lst_keystrokes, "Keystrokes"},
        {list.txt_lastreco, "Last recognised"},
    };
    for (const auto& [widget, name] : names) {
        EXPECT_EQ(nameOf(widget), name) << widget->objectName().toStdString();
    }
    EXPECT_EQ(accessible(list.lst_commands)->role(), QAccessible::List);
    EXPECT_EQ(accessible(list.cmb_group)->role(), QAccessible::ComboBox);
}

TEST_F(EditTest, EveryEditorControlIsReachedWithTab) {
    fra_main& list = openGame();
    std::set<QWidget*> reached;
    QWidget* at = list.nextInFocusChain();
    // The focus chain is a ring, so the walk ends when it is back at the window; the bound of 200
    // stops it if that does not happen. Only widgets that accept Tab focus are kept, and the set
    // ignores their order.
    for (int i = 0; i < 200 && at != &list; ++i, at = at->nextInFocusChain()) {
        if (at->focusPolicy() & Qt::TabFocus) {
            reached.insert(at);
        }
    }
    for (QWidget* control : std::initializer_list<QWidget*>{
             list.cmb_group, list.cmd_addgroup, list.cmd_editgroup, list.cmd_erasegroup,
             list.lst_commands, list.cmd_addcommand, list.cmd_modifycommand, list.cmd_erasecommand,
             list.lst_keystrokes, list.txt_lastreco, list.chk_noactions, list.cmd_save,
             list.cmd_saveas, list.cmd_close, list.img_about}) {
        EXPECT_TRUE(reached.count(control) == 1 && control->isEnabled())
            << control->objectName().toStdString();
    }
}

TEST_F(EditTest, ThePressActionWorksLikeAClick) {
    fra_main& list = openGame();
    // The callback is queued before the button is pressed, because the dialog it acts on opens
    // only through that press. Add is then pressed by the same kind of action, so the test sends
    // no mouse or key event.
    whenShown<frm_addgroup>([](frm_addgroup& dialog) {
        expectNamed(&dialog);
        EXPECT_EQ(nameOf(dialog.cmd_add), "Add");
        EXPECT_EQ(nameOf(dialog.cmd_cancel), "Cancel");
        EXPECT_EQ(nameOf(dialog.txt_group), "Group name");
        dialog.txt_group->setText("vehicles");
        accessible(dialog.cmd_add)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
    });
    accessible(list.cmd_addgroup)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    // Waits for the count instead of reading it once, so the test does not depend on the action
    // finishing before doAction returns.
    EXPECT_TRUE(processUntil([&] { return list.oCommand->groupCount() == 3; }));

    whenShown<frm_addcommand>([](frm_addcommand& dialog) {
        expectNamed(&dialog);
        EXPECT_EQ(nameOf(dialog.txt_command), "Spoken command");
        EXPECT_EQ(nameOf(dialog.cmb_group), "Group");
        emit dialog.cmd_cancel->Click();
    });
    emit list.cmd_addcommand->Click();
}

TEST_F(EditTest, TheStartScreenAndPopUpsAreNamed) {
    startFrame();
    frm_main* start = frame_->startWindow();
    ASSERT_NE(start, nullptr);
    expectNamed(start);
    EXPECT_EQ(nameOf(start->img_new), "New");
    EXPECT_EQ(nameOf(start->img_load), "Load");
    EXPECT_EQ(nameOf(start->cmd_SREsetup), "Speech Engine settings");
    EXPECT_EQ(nameOf(start->img_about), "About");

    // The QPointer turns null by itself if the window is deleted, so no pointer is left dangling
    // after close().
    QPointer<frm_about> about =
        frm_about::showAbout(frame_.get(), QUrl("https://kelvora.example/"), {});
    expectNamed(about);
    EXPECT_EQ(nameOf(about->cmd_close), "Close this window");
    // The address passed to showAbout above is part of the expected name.
    EXPECT_EQ(nameOf(about->img_web), "Visit the Kelvora! web site: https://kelvora.example/");
    about->close();

    frm_setup setup(*start, dialogs_, frame_.get());
    expectNamed(&setup);
    EXPECT_EQ(nameOf(setup.cmd_setup), "Set up now");
    EXPECT_EQ(nameOf(setup.cmd_skip), "Skip for now");
    setup.close();
}

}  // namespace
}  // namespace kelvora::testing
