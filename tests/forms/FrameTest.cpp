/*
 * Checks what the main window shows before a list is opened: its caption, icon and version, its
 * menus, its fixed outer size and the place of the start window inside it. Each test starts a
 * frame of its own through the shared fixture and reads the Qt widgets directly, finding some by
 * object name, so those names are part of what is tested. The last test checks that help texts are
 * passed on to a handler set from outside.
 */
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "ShellFixture.h"

namespace kelvora::testing {
namespace {

using FrameTest = ShellTest;

TEST_F(FrameTest, CaptionIconAndVersion) {
    mdi_main& frame = startFrame();
    EXPECT_EQ(frame.windowTitle(), "Kelvora!");
    EXPECT_FALSE(frame.windowIcon().pixmap(32, 32).isNull());

    // "Ver " and the first two parts of the project's version, as in "Ver 0.9".
    const QStringList parts = QStringLiteral(KELVORA_VERSION_STRING).split('.');
    // The first two parts are indexed below, so a version without a dot must end the test here.
    // "0.9.3" would split into three parts and give "Ver 0.9".
    ASSERT_GE(parts.size(), 2);
    EXPECT_EQ(frame.vVersionNumber, ("Ver " + parts[0] + "." + parts[1]).toStdString());
    auto* version = frame.startWindow()->findChild<QLabel*>("lbl_version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text().toStdString(), frame.vVersionNumber);
}

TEST_F(FrameTest, FileMenuThenEditMenu) {
    mdi_main& frame = startFrame();
    const auto menus = frame.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[1]->text(), "&Edit");
    // Nothing to undo on the start screen.
    for (QAction* item : menus[1]->menu()->actions()) {
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    }
    const auto items = menus[0]->menu()->actions();
    // The separator is an action as well, so two commands make three items.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->objectName(), "mnu_file_open");
    EXPECT_EQ(items[0]->text(), "Load &Command List...");
    EXPECT_EQ(items[1]->objectName(), "mnu_file_sep1");
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->objectName(), "mnu_file_create");
    EXPECT_EQ(items[2]->text(), "&Create new Command List");
}

TEST_F(FrameTest, OuterSizeStaysFixed) {
    mdi_main& frame = startFrame();
    const QSize fixed(800, 600);
    // frameGeometry() includes the title bar and borders, so it is the outer size that is fixed,
    // not the area inside.
    EXPECT_EQ(frame.frameGeometry().size(), fixed);

    struct Step {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // the frame as their argument.
        void (*act)(mdi_main&);
        Qt::WindowStates state;
    };
    // The steps run in this order on one frame, so "restored" starts from the minimised window of
    // the step before it. Maximising must leave the normal state and the size unchanged, while
    // minimising is allowed.
    const Step steps[] = {
        {"resized larger", [](mdi_main& f) { f.resize(1000, 800); }, Qt::WindowNoState},
        {"resized smaller", [](mdi_main& f) { f.resize(300, 200); }, Qt::WindowNoState},
        {"geometry set", [](mdi_main& f) { f.setGeometry(10, 10, 640, 480); }, Qt::WindowNoState},
        {"maximised", [](mdi_main& f) { f.showMaximized(); }, Qt::WindowNoState},
        {"maximised by state", [](mdi_main& f) { f.setWindowState(Qt::WindowMaximized); },
         Qt::WindowNoState},
        {"minimised", [](mdi_main& f) { f.showMinimized(); }, Qt::WindowMinimized},
        {"restored", [](mdi_main& f) { f.showNormal(); }, Qt::WindowNoState},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(frame);
        settle();
        // Read after settle(), because a window system may report a change of state through later
        // events.
        EXPECT_EQ(frame.windowState(), step.state);
        EXPECT_EQ(frame.frameGeometry().size(), fixed);
    }
}

TEST_F(FrameTest, StartWindowFillsTheTopLeftOfTheClientArea) {
    mdi_main& frame = startFrame();
    frm_main* start = frame.startWindow();
    ASSERT_NE(start, nullptr);
    // The geometry checked next is relative to the parent, so (0, 0) means the corner of the
    // client area only if this holds.
    EXPECT_EQ(start->parentWidget(), frame.clientArea());
    EXPECT_EQ(start->geometry(), QRect(0, 0, 787, 567));
    EXPECT_TRUE(start->isVisible());
    EXPECT_EQ(frame.listWindow(), nullptr);
}

TEST_F(FrameTest, HelpWindowGoesToItsHandler) {
    mdi_main& frame = startFrame();
    frame.helpWindow("ignored", "no handler yet");  // nothing shown, nothing asked
    std::vector<std::string> shown;
    frame.setHelpWindow([&](const std::string& title, const std::string& text) {
        // Joins both values into one string, so swapped arguments would be noticed. The single
        // entry expected below also shows that the call made before there was a handler is not
        // delivered late.
        shown.push_back(title + "|" + text);
    });
    frame.helpWindow("CONFIDENCE", "Drop low-confidence recognitions.");
    EXPECT_EQ(shown, std::vector<std::string>{"CONFIDENCE|Drop low-confidence recognitions."});
}

}  // namespace
}  // namespace kelvora::testing
