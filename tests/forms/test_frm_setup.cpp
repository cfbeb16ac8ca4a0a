/*
 * Drives the first-run dialog through the frame and the start screen, with fakes for the engine,
 * the message boxes and the settings. A test brings up a new frame on an account without the
 * run-before mark, and one hand-made timer tick opens the dialog. It then leaves the dialog by one
 * of its ways out and looks at the start screen, the engine's records and the messages. The dialog
 * is watched through a QPointer, because after closing it may be either hidden or already deleted.
 */
#include <QKeyEvent>
#include <QPointer>

#include "speech/frm_setup.h"
#include "test_frm_main_fixture.h"
#include "widgets/LiveButton.h"

namespace kelvora::start_screen_testing {
namespace {

constexpr char kCompleteTitle[] = "SETUP COMPLETE";
constexpr char kCompleteText[] =
    "Thank you for taking the time to set up the Speech Recognition Engine. Should you ever need "
    "to access the Speech Recognition Engine configuration again, just click on the \"Speech "
    "Engine settings\" menu item at the main screen.";

/// A first start on this account: the start screen's first tick opens the first-run dialog.
class FirstRunDialogTest : public StartScreenTest {
protected:
    // Each call replaces the frame, so start and any dialog reference from an earlier call are
    // invalid afterwards. The tick is called by hand because the fixture takes the timers off the
    // clock.
    frm_setup& firstStart() {
        start = &startProgram();
        start->tmr_beg_Timer();
        frm_setup* setup = start->setupWindow();
        EXPECT_NE(setup, nullptr);
        return *setup;
    }

    frm_main* start = nullptr;
};

TEST_F(FirstRunDialogTest, DisablesTheStartScreenAndSitsAtItsPlace) {
    frm_setup& setup = firstStart();
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(setup.isVisible());
    EXPECT_FALSE(setup.isModal());
    // Integer division makes the offset 180 and 153 pixels, measured from the start screen's own
    // top left corner.
    EXPECT_EQ(setup.pos(), start->mapToGlobal(QPoint(2700 / 15, 2300 / 15)));
    EXPECT_TRUE(setup.cmd_setup->isVisible());
    EXPECT_TRUE(setup.cmd_skip->isVisible());
}

TEST_F(FirstRunDialogTest, SetUpShowsTheEngineDialogsItOffersInOrderThenSaysThanks) {
    using Call = ScriptedSpeechEngine::DisplayUICall;
    struct Case {
        const char* name;
        std::set<std::string> offered;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"all three",
         {"MicTraining", "UserTraining", "RecoProfileProperties"},
         {"MicTraining", "UserTraining", "RecoProfileProperties"}},
        {"profile properties only", {"RecoProfileProperties"}, {"RecoProfileProperties"}},
        {"none (the PocketSphinx engine)", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An account that has run the program before gets no dialog, so each round needs an empty
        // store.
        store = FakeSettingsStore();
        engine.setSupportedUI(c.offered);
        frm_setup& setup = firstStart();
        QPointer<frm_setup> watched(&setup);
        // The handle and the count are taken before the click, which closes the dialog. The engine
        // is shared by all rounds, so only what is recorded after this count belongs to the
        // current one.
        const auto owner = setup.hWnd();
        const std::size_t before = engine.displayedUI().size();

        std::size_t dialogsBeforeThanks = 0;
        bool disabledDuringThanks = false;
        // Runs in the middle of the click, while the thanks box is being asked. The order can't be
        // checked later, because by then the start screen is enabled again.
        dialogs.onAsked = [&](const std::string& title) {
            if (title == kCompleteTitle) {
                dialogsBeforeThanks = engine.displayedUI().size() - before;
                disabledDuringThanks = !start->isEnabled();
            }
        };
        // The answer has to be queued first: the click asks for it before returning, and an
        // unexpected box fails the test.
        dialogs.answers.answerMessage(kCompleteTitle, MessageAnswer::Ok);
        emit setup.cmd_setup->Click();
        // The hook refers to locals of this round, so it must not outlive them.
        dialogs.onAsked = nullptr;

        std::vector<Call> expected;
        for (const std::string& type : c.shown) {
            expected.push_back({owner, "Kelvora!", type});
        }
        const std::vector<Call> shown(engine.displayedUI().begin() + before,
                                      engine.displayedUI().end());
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(dialogsBeforeThanks, c.shown.size()) << "thanks only after the dialogs";
        EXPECT_TRUE(disabledDuringThanks);
        ASSERT_FALSE(dialogs.answers.messages().empty());
        const FakeDialogs::Message& thanks = dialogs.answers.messages().back();
        EXPECT_EQ(thanks.title, kCompleteTitle);
        EXPECT_EQ(thanks.text, kCompleteText);
        EXPECT_EQ(thanks.icon, MessageIcon::Information);
        EXPECT_EQ(thanks.buttons, MessageButtons::Ok);
        EXPECT_EQ(engine.context(), nullptr) << "the recogniser is released";

        EXPECT_TRUE(start->isEnabled());
        EXPECT_TRUE(watched.isNull() || !watched->isVisible()) << "the dialog closed";
        EXPECT_EQ(start->setupWindow(), nullptr);
        // Otherwise a round that showed no thanks could pass on the message left by the previous
        // one.
        dialogs.answers.clearRecords();
    }
}

TEST_F(FirstRunDialogTest, LaterOpensNothingAndEnablesTheStartScreen) {
    struct Way {
        const char* name;
        void (*leave)(frm_setup&);
    };
    const Way ways[] = {
        {"cmd_skip", [](frm_setup& s) { emit s.cmd_skip->Click(); }},
        {"Escape",
         [](frm_setup& s) {
             // sendEvent delivers directly and returns when the event is handled, so the dialog
             // needs no focus and the event can live on the stack.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&s, &escape);
         }},
        {"the window's close button", [](frm_setup& s) { s.close(); }},
    };
    // With every engine dialog on offer, the zero counts below can't be explained by an engine
    // that had nothing to show.
    engine.setSupportedUI({"MicTraining", "UserTraining", "RecoProfileProperties"});
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        store = FakeSettingsStore();
        frm_setup& setup = firstStart();
        QPointer<frm_setup> watched(&setup);
        way.leave(setup);
        EXPECT_TRUE(start->isEnabled());
        EXPECT_TRUE(watched.isNull() || !watched->isVisible());
        EXPECT_EQ(recognisersMade, 0);
        EXPECT_EQ(engine.contextsCreated(), 0);
        EXPECT_TRUE(dialogs.answers.messages().empty());
    }
}

TEST_F(FirstRunDialogTest, WithoutAnEngineTheProgramEndsAndNoThanksShow) {
    engine.setAvailable(false);
    frm_setup& setup = firstStart();
    QPointer<frm_setup> watched(&setup);
    dialogs.answers.answerMessage(kNoEngineTitle, MessageAnswer::Ok);

    emit setup.cmd_setup->Click();
    ASSERT_EQ(dialogs.answers.messages().size(), 1u);
    EXPECT_EQ(dialogs.answers.messages()[0].title, kNoEngineTitle);
    EXPECT_TRUE(engine.displayedUI().empty());
    // The program ends by closing the frame exactly once. The start screen goes with it, so start
    // must not be used after the click.
    EXPECT_EQ(frameClosedCount, 1);
    EXPECT_TRUE(watched.isNull() || !watched->isVisible());
    EXPECT_EQ(frame->startWindow(), nullptr);
}

TEST_F(FirstRunDialogTest, ClosesWithTheStartScreen) {
    frm_setup& setup = firstStart();
    QPointer<frm_setup> watched(&setup);
    // The File menu stays usable while the dialog is open.
    frame->mnu_file_create_Click();
    // Creating a list replaces the start screen, and the dialog must not stay behind without it.
    settle();
    EXPECT_TRUE(watched.isNull() || !watched->isVisible());
    EXPECT_NE(frame->listWindow(), nullptr);
}

}  // namespace
}  // namespace kelvora::start_screen_testing
