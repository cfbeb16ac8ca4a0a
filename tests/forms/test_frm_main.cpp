/*
 * Drives the start screen tick by tick and checks where its controls end up, when the first-run
 * dialog opens and what the buttons do. tmr_beg lowers the menu and looks for a first run, while
 * tmr_slidehelp moves the helper sideways. The slide tests call the timer methods themselves to
 * check each step, but for one that runs on the clock. ranBefore() comes before startProgram()
 * where the first-run dialog would be in the way, and slideIn() finishes the first slide before
 * the helper is tried. The last tests cover the about box and the speech engine dialogs.
 */
#include <QDeadlineTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QThread>

#include "test_frm_main_fixture.h"
#include "widgets/LiveButton.h"
#include "widgets/frm_about.h"

namespace kelvora::start_screen_testing {
namespace {

using SlideInTest = StartScreenTest;

// The slide-in takes 20 ticks of 60 twips, so this has to be 1200 for the controls to stop at
// their designed tops.
constexpr int kRise = frm_main::kSlideInRiseTwips;

TEST_F(SlideInTest, MenuComesDownSixtyTwipsATickAndStopsAtTheDesignedTops) {
    ranBefore();
    frm_main& start = startProgram();
    EXPECT_EQ(start.tmr_beg->Interval(), 25);
    EXPECT_TRUE(start.tmr_beg->Enabled());
    EXPECT_FALSE(start.tmr_slidehelp->Enabled());

    struct Moving {
        const char* name;
        QWidget* control;
        QRect designed;
    };
    const Moving moving[] = {
        {"img_menu", start.img_menu, frm_main::kMenuTwips},
        {"fra_menu", start.fra_menu, frm_main::kMenuFrameTwips},
        {"img_helper", start.img_helper, frm_main::kHelperTwips},
        {"img_txt_helper", start.img_txt_helper, frm_main::kHelperTextTwips},
    };
    // Tick 0 checks the starting place before the timer has run. After tick 5, for example, each
    // control has come down 300 twips and is still 900 above its designed top.
    for (int tick = 0; tick <= 20; ++tick) {
        if (tick > 0) {
            ASSERT_TRUE(start.tmr_beg->Enabled()) << "stopped before tick " << tick;
            start.tmr_beg_Timer();
        }
        for (const Moving& item : moving) {
            SCOPED_TRACE(::testing::Message() << item.name << " after tick " << tick);
            EXPECT_EQ(start.twips(item.control), item.designed.translated(0, -kRise + 60 * tick));
        }
    }
    EXPECT_FALSE(start.tmr_beg->Enabled()) << "the 20th tick ends the slide-in";

    // On screen at 15 twips per pixel.
    EXPECT_EQ(start.geometry(), QRect(0, 0, 787, 567));
    EXPECT_EQ(start.parentWidget(), frame->clientArea());
    EXPECT_EQ(start.img_menu->geometry(), QRect(21, 35, 238, 112));
    EXPECT_EQ(start.fra_menu->geometry(), QRect(45, 47, 193, 65));
    EXPECT_EQ(start.img_helper->geometry(), QRect(39, 38, 226, 57));
    // The helper's left edge, 39 pixels, is 585 twips, and its text sits 24 pixels or 360 twips
    // further right; the helper tests below count from these two numbers.
    EXPECT_EQ(start.img_txt_helper->geometry(), QRect(63, 48, 172, 34));
    // The buttons ride in the menu frame and stay inside it.
    for (QWidget* button :
         {static_cast<QWidget*>(start.img_new), static_cast<QWidget*>(start.img_load),
          static_cast<QWidget*>(start.cmd_SREsetup)}) {
        EXPECT_EQ(button->parentWidget(), start.fra_menu);
        EXPECT_TRUE(start.fra_menu->rect().contains(button->geometry()))
            << button->objectName().toStdString();
    }
}

TEST_F(SlideInTest, RunsOnTheClockToo) {
    ranBefore();
    frm_main& start = startProgram();
    // Hands the ticks back to the event loop. Twenty ticks at 25 ms take about half a second, so
    // ten seconds leave ample room on a slow machine.
    start.tmr_beg->setManual(false);
    QDeadlineTimer patience(10000);
    while (start.tmr_beg->Enabled() && !patience.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    ASSERT_FALSE(start.tmr_beg->Enabled());
    EXPECT_EQ(start.twips(start.img_menu), frm_main::kMenuTwips);
    EXPECT_EQ(start.twips(start.fra_menu), frm_main::kMenuFrameTwips);
}

TEST_F(SlideInTest, VersionTextInArialEveryTimeTheScreenOpens) {
    ranBefore();
    frm_main& first = startProgram();
    EXPECT_EQ(first.lbl_version->text().toStdString(), frame->vVersionNumber);
    EXPECT_EQ(first.lbl_version->font().family(), "Arial");
    EXPECT_TRUE(first.rect().contains(first.lbl_version->geometry()));

    // Back from a list: a new start screen slides in again and shows the version again.
    frame->mnu_file_create_Click();
    settle();
    ASSERT_EQ(frame->startWindow(), nullptr);
    ASSERT_TRUE(frame->listWindow()->close());
    settle();
    // The screen is fetched again because first refers to the window that closed when the list
    // opened.
    frm_main* again = startScreen();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->lbl_version->text().toStdString(), frame->vVersionNumber);
    EXPECT_TRUE(again->tmr_beg->Enabled());
    EXPECT_EQ(again->twips(again->img_menu), frm_main::kMenuTwips.translated(0, -kRise));
}

// --- first run

using FirstRunTest = StartScreenTest;

// A first run is a value that is absent or reads as the number 0, blanks and decimals included.
// Empty text and text that is no number count as run before, so nullopt and "" give opposite
// results.
TEST_F(FirstRunTest, StoredValueDecidesOnTheFirstTick) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool firstRun;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"zero", "0", true},
        {"zero with blanks", " 0 ", true},
        {"zero written as a decimal", "0.0", true},
        {"one", "1", false},
        {"another number", "2", false},
        {"text that is no number", "abc", false},
        {"empty text", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case sets the read and write counts back to 0; put() below does not
        // count as a write.
        store = FakeSettingsStore();
        if (c.stored) {
            store.put(kApplication, kSection, kKey, *c.stored);
        }
        frm_main& start = startProgram();
        EXPECT_EQ(store.readCount(), 0) << "nothing is read before the first tick";

        start.tmr_beg_Timer();
        EXPECT_EQ(start.setupWindow() != nullptr, c.firstRun);
        // The search stays open as long as no first run was found: after a stored "1" it is still
        // pending, and the next tick reads again.
        EXPECT_EQ(start.firstRunPending(), !c.firstRun);
        if (c.firstRun) {
            EXPECT_TRUE(start.setupWindow()->isVisible());
            EXPECT_FALSE(start.setupWindow()->isModal());
            EXPECT_FALSE(start.isEnabled()) << "the first-run dialog disables the start screen";
            // The mark is stored as soon as the dialog opens and does not wait for the user to
            // finish it.
            EXPECT_EQ(store.GetSetting(kApplication, kSection, kKey), "1");
        } else {
            EXPECT_EQ(store.GetSetting(kApplication, kSection, kKey), c.stored);
            EXPECT_TRUE(start.isEnabled());
        }
        // The slide-in goes on behind the dialog.
        slideIn(start);
        EXPECT_EQ(start.twips(start.img_menu), frm_main::kMenuTwips);
        EXPECT_EQ(store.writeCount(), c.firstRun ? 1 : 0);
    }
}

TEST_F(FirstRunTest, NextStartAsksAgainOnlyWhenTheStoreCouldNotBeWritten) {
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable store" : "store that cannot be written");
        store = FakeSettingsStore();
        store.setWritable(writable);

        frm_main& first = startProgram();
        first.tmr_beg_Timer();
        ASSERT_NE(first.setupWindow(), nullptr);
        // Asked once per start, even when the value could not be stored.
        slideIn(first);
        EXPECT_EQ(store.writeCount(), 1);

        frm_main& second = startProgram();
        slideIn(second);
        // The second start uses the same store. If "1" could be written it finds a program that
        // ran before; if not, the value is still absent and the dialog opens again.
        EXPECT_EQ(second.setupWindow() != nullptr, !writable);
    }
}

TEST_F(FirstRunTest, StoreIsReadOnEveryTickUntilAFirstRunIsFoundOrTheSlideInEnds) {
    ranBefore();
    frm_main& start = startProgram();
    for (int tick = 1; tick <= 3; ++tick) {
        start.tmr_beg_Timer();
    }
    EXPECT_EQ(store.readCount(), 3);
    EXPECT_EQ(start.setupWindow(), nullptr);

    // Changes the value in the middle of the slide-in, to show that each tick reads the store
    // afresh and keeps nothing from the tick before.
    store.put(kApplication, kSection, kKey, "0");
    start.tmr_beg_Timer();
    EXPECT_NE(start.setupWindow(), nullptr) << "found on the 4th tick";
    slideIn(start);
    EXPECT_EQ(store.readCount(), 4) << "no check once the first run was found";

    // With no first run found, the 20 ticks of the slide-in are the last reads.
    ranBefore();
    frm_main& next = startProgram();
    // Taken as a base because the count may hold the reads of the first half; only the difference
    // is compared.
    const int before = store.readCount();
    slideIn(next);
    EXPECT_EQ(store.readCount() - before, 20);
}

TEST_F(FirstRunTest, ListOnTheCommandLineClosesTheScreenBeforeItsFirstTick) {
    const std::string list = writeList("game.lcl");
    startProgram({"-LIST:\"" + list + "\""});
    EXPECT_EQ(frame->startWindow(), nullptr);
    ASSERT_NE(frame->listWindow(), nullptr);
    EXPECT_EQ(store.readCount(), 0);

    // The check waits until the start screen shows again; the command line is not handled
    // a second time.
    ASSERT_TRUE(frame->listWindow()->close());
    settle();
    frm_main* start = startScreen();
    ASSERT_NE(start, nullptr);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(start, &activate);
    settle();
    EXPECT_EQ(frame->listWindow(), nullptr);
    // ranBefore() was not called, so the value is absent and the first tick opens the dialog.
    start->tmr_beg_Timer();
    EXPECT_NE(start->setupWindow(), nullptr);
}

// --- helper slide

using HelperTest = StartScreenTest;

int helperLeft(const frm_main& start) {
    return start.twips(start.img_helper).left();
}

// The way out is 18 steps of 160 twips, from 585 to 585 + 2880 = 3465. Each direction needs one
// more tick, which moves nothing and only stops the timer when it finds the helper at its end.
TEST_F(HelperTest, SlidesOutEighteenStepsAndBackToItsDesignedPlace) {
    ranBefore();
    frm_main& start = startProgram();
    slideIn(start);

    start.showHelper();
    EXPECT_TRUE(start.tmr_slidehelp->Enabled());
    EXPECT_EQ(start.tmr_slidehelp->Interval(), 25);
    for (int step = 1; step <= 18; ++step) {
        start.tmr_slidehelp_Timer();
        EXPECT_EQ(helperLeft(start), 585 + 160 * step);
        EXPECT_EQ(start.twips(start.img_txt_helper).left(), helperLeft(start) + 360);
    }
    EXPECT_TRUE(start.tmr_slidehelp->Enabled());
    start.tmr_slidehelp_Timer();
    EXPECT_EQ(helperLeft(start), 3465);
    EXPECT_FALSE(start.tmr_slidehelp->Enabled()) << "the tick that finds 3465 stops";

    start.hideHelper();
    for (int step = 17; step >= 0; --step) {
        start.tmr_slidehelp_Timer();
        EXPECT_EQ(helperLeft(start), 585 + 160 * step);
    }
    start.tmr_slidehelp_Timer();
    EXPECT_FALSE(start.tmr_slidehelp->Enabled());
    EXPECT_EQ(start.twips(start.img_helper), frm_main::kHelperTwips);
    EXPECT_EQ(start.twips(start.img_txt_helper), frm_main::kHelperTextTwips);
}

TEST_F(HelperTest, ChangingDirectionMidWayContinuesFromWhereItIs) {
    ranBefore();
    frm_main& start = startProgram();
    slideIn(start);

    start.showHelper();
    for (int i = 0; i < 5; ++i) {
        start.tmr_slidehelp_Timer();
    }
    // Five steps out give 585 + 800 = 1385, two back 1065 and one out again 1225.
    EXPECT_EQ(helperLeft(start), 1385);
    start.hideHelper();
    start.tmr_slidehelp_Timer();
    start.tmr_slidehelp_Timer();
    EXPECT_EQ(helperLeft(start), 1065);
    start.showHelper();
    start.tmr_slidehelp_Timer();
    EXPECT_EQ(helperLeft(start), 1225) << "out again from where it was, no jump";
    // A second show while on its way out changes nothing.
    start.showHelper();
    start.tmr_slidehelp_Timer();
    EXPECT_EQ(helperLeft(start), 1385);
}

// Whatever the pointer does, the helper stays on its grid between its two ends and always
// comes home exactly.
TEST_F(HelperTest, AnySequenceOfShowsHidesAndTicksEndsExactlyAtHome) {
    ranBefore();
    frm_main& start = startProgram();
    slideIn(start);

    // A fixed seed gives the same sequence in each run, so a failing round can be repeated.
    unsigned seed = 12345;
    auto next = [&seed](unsigned bound) {
        seed = seed * 1103515245u + 12345u;
        // The upper half of the seed is used because the low bits of such a generator repeat after
        // a short period. The unsigned arithmetic wraps around without undefined behaviour.
        return (seed >> 16) % bound;
    };
    for (int round = 0; round < 50; ++round) {
        for (int action = 0; action < 30; ++action) {
            switch (next(4)) {
                case 0:
                    start.showHelper();
                    break;
                case 1:
                    start.hideHelper();
                    break;
                // Two of the four values end here, so about half of the actions are ticks. A
                // disabled timer would not fire, hence the check.
                default:
                    if (start.tmr_slidehelp->Enabled()) {
                        start.tmr_slidehelp_Timer();
                    }
                    break;
            }
            const int left = helperLeft(start);
            ASSERT_EQ((left - 585) % 160, 0) << left;
            ASSERT_GE(left, 585);
            ASSERT_LE(left, 3465);
        }
        start.hideHelper();
        // From the far end the way home takes 19 ticks at most. The limit of 40 keeps a timer that
        // never stops from hanging the test.
        for (int tick = 0; tick < 40 && start.tmr_slidehelp->Enabled(); ++tick) {
            start.tmr_slidehelp_Timer();
        }
        ASSERT_EQ(start.twips(start.img_helper), frm_main::kHelperTwips) << "round " << round;
        ASSERT_EQ(start.twips(start.img_txt_helper), frm_main::kHelperTextTwips);
    }
}

// Hands the move straight to the widget, so the tests need no real pointer and the widget has
// handled it on return.
void movePointerOver(QWidget* widget) {
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

TEST_F(HelperTest, FollowsThePointerOverNewAndLoad) {
    ranBefore();
    frm_main& start = startProgram();
    slideIn(start);

    movePointerOver(start.img_new);
    EXPECT_TRUE(start.helperShown());
    EXPECT_EQ(start.helperSlide(), 0);
    for (int i = 0; i < 4; ++i) {
        start.tmr_slidehelp_Timer();
    }
    // From New straight to Load: leaving New turns it back, the first move over Load out
    // again, from where it is.
    emit start.img_new->MouseLeave();
    // The test emits MouseLeave itself, since a move sent to one button tells the other nothing.
    // helperSlide() is 0 on the way out and 1 on the way back.
    EXPECT_FALSE(start.helperShown());
    EXPECT_EQ(start.helperSlide(), 1);
    start.tmr_slidehelp_Timer();
    EXPECT_EQ(helperLeft(start), 585 + 3 * 160);
    movePointerOver(start.img_load);
    EXPECT_EQ(start.helperSlide(), 0);
    start.tmr_slidehelp_Timer();
    EXPECT_EQ(helperLeft(start), 585 + 4 * 160);

    // The speech engine settings button has no helper.
    emit start.img_load->MouseLeave();
    movePointerOver(start.cmd_SREsetup);
    EXPECT_EQ(start.helperSlide(), 1);
}

/// Calls `seen` when `watched` receives an event of `type`, before the object handles it.
class EventWatcher : public QObject {
public:
    EventWatcher(QObject* watched, QEvent::Type type, std::function<void()> seen)
        : type_(type), seen_(std::move(seen)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) {
            seen_();
        }
        // Returning false passes the event on, so the watched object still handles it as usual.
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> seen_;
};

TEST_F(HelperTest, ClickingNewOrLoadSendsItBackBeforeTheListOpens) {
    const std::string list = writeList("game.lcl");
    for (const bool load : {false, true}) {
        SCOPED_TRACE(load ? "Load" : "New");
        ranBefore();
        frm_main& start = startProgram();
        slideIn(start);
        LiveButton* button = load ? start.img_load : start.img_new;
        movePointerOver(button);
        while (start.tmr_slidehelp->Enabled()) {
            start.tmr_slidehelp_Timer();
        }
        ASSERT_EQ(helperLeft(start), 3465);
        auto hovered = [button] {
            return button->Picture().cacheKey() == button->PictureOver().cacheKey();
        };
        ASSERT_TRUE(hovered());

        // What the start screen looked like when the frame took over: when it asked for the
        // file (Load) and when it closed the screen to open the list (both).
        struct Seen {
            // Each default is the opposite of what the test expects, so a field that was not
            // filled in cannot pass.
            bool helperShown = true;
            int helperSlide = 0;
            bool slideRunning = false;
            bool hovered = true;
        };
        std::vector<Seen> seen;
        auto look = [&] {
            seen.push_back({start.helperShown(), start.helperSlide(),
                            start.tmr_slidehelp->Enabled(), hovered()});
        };
        dialogs.onAsked = [&](const std::string&) { look(); };
        if (load) {
            dialogs.answers.answerFileDialog("Load Kelvora! Command List", list);
        }
        // Declared after seen and look, so it is destroyed before them and its callback cannot
        // reach a vector that is gone.
        EventWatcher closing(&start, QEvent::Close, look);

        emit button->Click();
        // The callback refers to locals of this round, so it must not outlive it.
        dialogs.onAsked = nullptr;
        // Load is seen twice, at the file dialog and at the close; New asks for no file and is
        // seen once.
        ASSERT_EQ(seen.size(), load ? 2u : 1u);
        for (const Seen& s : seen) {
            EXPECT_FALSE(s.helperShown);
            EXPECT_EQ(s.helperSlide, 1);
            EXPECT_TRUE(s.slideRunning);
            EXPECT_FALSE(s.hovered);
        }
        EXPECT_NE(frame->listWindow(), nullptr);
        EXPECT_EQ(frame->startWindow(), nullptr);
        EXPECT_FALSE(start.tmr_slidehelp->Enabled()) << "closing the screen stops its timers";
        EXPECT_FALSE(start.tmr_beg->Enabled());
    }
}

// --- about, speech engine settings

using StartScreenButtonsTest = StartScreenTest;

TEST_F(StartScreenButtonsTest, AboutOpensTheAboutBoxWithoutWaiting) {
    ranBefore();
    frm_main& start = startProgram();
    emit start.img_about->Click();
    // The click returns with the box still open. It is looked up among the frame's children, so
    // the frame has to be its ancestor.
    auto* about = frame->findChild<frm_about*>();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->isModal());
    EXPECT_EQ(about->webSite(), QUrl(QString::fromLatin1(kWebSite)));
    emit about->img_web->Click();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QString::fromLatin1(kWebSite))});
    about->close();
}

TEST_F(StartScreenButtonsTest, SpeechEngineSettingsShowsTheEngineDialogsOwnedByTheFrame) {
    ranBefore();
    frm_main& start = startProgram();
    slideIn(start);
    engine.setSupportedUI({"MicTraining", "UserTraining", "RecoProfileProperties"});

    emit start.cmd_SREsetup->Click();
    // The engine receives the owner as a plain integer, so the frame's window id is converted
    // before the comparison.
    const auto owner = static_cast<std::uintptr_t>(frame->winId());
    using Call = ScriptedSpeechEngine::DisplayUICall;
    EXPECT_EQ(engine.displayedUI(),
              (std::vector<Call>{{owner, "Kelvora!", "MicTraining"},
                                 {owner, "Kelvora!", "UserTraining"},
                                 {owner, "Kelvora!", "RecoProfileProperties"}}));
    // One recogniser serves all three dialogs.
    EXPECT_EQ(recognisersMade, 1);
    EXPECT_EQ(engine.context(), nullptr) << "the recogniser is released afterwards";
    EXPECT_TRUE(dialogs.answers.messages().empty()) << "no word of thanks from this button";
    EXPECT_NE(frame->startWindow(), nullptr);
}

}  // namespace
}  // namespace kelvora::start_screen_testing
