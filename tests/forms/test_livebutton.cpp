// Image button behaviour: pictures, events and their order, focus, keys and clicks. Pointer
// events are sent to the button the way the window system delivers them (through the tracker's
// event filter), so the hover and leave reports come from the real tracking code.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "forms/test_livebutton_events.h"
#include "widgets/LiveButton.h"
#include "widgets/mdlProc.h"

namespace kelvora {
namespace {

// Sends hand-made Qt events to a LiveButton and checks two results: which signals it raises, in
// order, and which picture it shows. The fixture connects the button's signals to one list of
// names; a test acts through helpers such as moveOver and leave, then compares the list or counts
// one name in it. sendEvent returns after the event is handled, so most results can be read at
// once, while a hover report comes after a rest and needs qWaitFor or qWait to run the event loop.
// The focus tests add a second button and need an active window.
QPixmap solid(QColor colour, QSize size = QSize(40, 20)) {
    QPixmap picture(size);
    picture.fill(colour);
    return picture;
}

// Compares identity, not pixels: a copied QPixmap keeps its cache key, while two calls of solid
// with the same colour give different keys. Tests must compare with the very pixmap handed to the
// button.
bool same(const QPixmap& a, const QPixmap& b) {
    return a.cacheKey() == b.cacheKey();
}

/// A form with one tracked image button whose events are written down in order.
class LiveButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<QWidget>();
        form->resize(200, 100);
        button = new LiveButton(&tracker, form.get());
        button->move(10, 10);
        button->setPicture(normal);
        button->setPictureOver(hover);
        record(button, "");
    }

    // The prefix is copied into each lambda because the string passed in may be a temporary that
    // is gone by the time a signal fires.
    void record(LiveButton* target, const std::string& prefix) {
        QObject::connect(target, &LiveButton::MouseMove, [this, prefix](int, int, float, float) {
            events.push_back(prefix + "Move");
        });
        QObject::connect(target, &LiveButton::MouseHover,
                         [this, prefix] { events.push_back(prefix + "Hover"); });
        QObject::connect(target, &LiveButton::MouseLeave,
                         [this, prefix] { events.push_back(prefix + "Leave"); });
        QObject::connect(target, &LiveButton::Click,
                         [this, prefix] { events.push_back(prefix + "Click"); });
    }

    static void moveOver(LiveButton* target, QPoint at = QPoint(5, 5),
                         Qt::MouseButtons held = Qt::NoButton,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // A move changes no button's state, so the button argument is NoButton and the ones kept
        // down travel in held.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(target->mapToGlobal(at)),
                         Qt::NoButton, held, modifiers);
        QApplication::sendEvent(target, &move);
    }
    static void enter(LiveButton* target) {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(target->mapToGlobal(QPoint(1, 1))));
        QApplication::sendEvent(target, &event);
    }
    static void leave(LiveButton* target) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(target, &event);
    }

    int count(const std::string& name) const {
        return static_cast<int>(std::count(events.begin(), events.end(), name));
    }

    const QPixmap normal = solid(Qt::red);
    const QPixmap hover = solid(Qt::blue);
    mdlProc tracker;
    // Declared after the tracker and so destroyed before it: the form deletes its child buttons
    // while the tracker they were given still exists.
    std::unique_ptr<QWidget> form;
    LiveButton* button = nullptr;
    std::vector<std::string> events;
};

TEST_F(LiveButtonTest, StartsWithTheDefaultsAndTheSizeOfItsPicture) {
    LiveButton plain(nullptr);
    EXPECT_EQ(plain.HoverTime(), 400);
    EXPECT_EQ(plain.BackColor(), QColor(200, 200, 200));
    EXPECT_EQ(plain.cursor().shape(), Qt::PointingHandCursor);

    // 73 by 31 differs from the 40 by 20 picture of SetUp, so a match shows that a later
    // setPicture resizes both the button and its inner img_button.
    button->setPicture(solid(Qt::green, QSize(73, 31)));
    EXPECT_EQ(button->size(), QSize(73, 31));
    EXPECT_EQ(button->img_button()->size(), QSize(73, 31));
}

TEST_F(LiveButtonTest, MovingOverShowsTheHoverPictureAndLeavingRestoresItOnce) {
    enter(button);
    moveOver(button, QPoint(3, 4));
    EXPECT_TRUE(same(button->Picture(), hover)) << "reading Picture while hovered";
    moveOver(button, QPoint(6, 4));
    moveOver(button, QPoint(9, 4));
    leave(button);
    EXPECT_TRUE(same(button->Picture(), normal));
    leave(button);  // a second leave report without the pointer coming back raises nothing

    // The enter event adds no entry: three moves give three Move entries, and two leave reports
    // give one Leave.
    EXPECT_EQ(events, (std::vector<std::string>{"Move", "Move", "Move", "Leave"}));
}

TEST_F(LiveButtonTest, MouseMoveCarriesButtonsModifiersAndPosition) {
    int seenButton = -1;
    int seenShift = -1;
    float seenX = -1;
    float seenY = -1;
    QObject::connect(button, &LiveButton::MouseMove, [&](int b, int s, float x, float y) {
        seenButton = b;
        seenShift = s;
        seenX = x;
        seenY = y;
    });
    // Left and right must arrive as 1 | 2 = 3, Shift and Alt as 1 | 4 = 5. The modifier numbers
    // are the signal's own, not Qt's flag values, so the button has to translate them.
    moveOver(button, QPoint(12, 7), Qt::LeftButton | Qt::RightButton,
             Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(seenButton, 1 | 2);
    EXPECT_EQ(seenShift, 1 | 4);
    EXPECT_FLOAT_EQ(seenX, 12);
    EXPECT_FLOAT_EQ(seenY, 7);
}

TEST_F(LiveButtonTest, ButtonWithoutHoverPictureKeepsItsPictureButRaisesEverything) {
    // A null pixmap stands for having no hover picture. The hover state must still be followed, or
    // the Leave expected below would be missing.
    button->setPictureOver(QPixmap());
    moveOver(button);
    EXPECT_TRUE(same(button->Picture(), normal));
    leave(button);
    test::keyClick(button, Qt::Key_Return);
    EXPECT_TRUE(same(button->Picture(), normal));
    EXPECT_EQ(events, (std::vector<std::string>{"Move", "Leave", "Click"}));
}

TEST_F(LiveButtonTest, HoverPictureSetWhileHoveredStaysUntilTheNextRestore) {
    moveOver(button);
    const QPixmap other = solid(Qt::yellow);
    button->setPictureOver(other);
    // The button is already hovered, so this move must not swap pictures again. The new one shows
    // after leave has restored the normal picture and the next move starts a fresh hover.
    moveOver(button);
    EXPECT_TRUE(same(button->Picture(), hover));
    leave(button);
    moveOver(button);
    EXPECT_TRUE(same(button->Picture(), other));
}

TEST_F(LiveButtonTest, RestingRaisesOneHoverPerRest) {
    button->setHoverTime(30);
    moveOver(button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("Hover") == 1; }, 5000));
    // 150 ms is five times the hover time, enough for a wrongly repeated hover to show up in the
    // count.
    QTest::qWait(150);
    EXPECT_EQ(count("Hover"), 1) << "one hover per rest, however long the rest";

    // Same position as before: a move report alone starts a new rest, without any change of
    // coordinates.
    moveOver(button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("Hover") == 2; }, 5000));
    leave(button);
    EXPECT_EQ(events, (std::vector<std::string>{"Move", "Hover", "Move", "Hover", "Leave"}));
}

// Twenty moves with 20 ms waits last at least 400 ms, well over the 250 ms hover time, so a rest
// counted from the first move would raise a hover. The leave comes about 20 ms into the last rest,
// and the 600 ms wait would reveal one that was not cancelled.
TEST_F(LiveButtonTest, EveryMoveRestartsTheRestAndLeavingCancelsIt) {
    button->setHoverTime(250);
    // Moving on every 20 ms, for longer than the hover time, never counts as resting.
    for (int i = 0; i < 20; ++i) {
        moveOver(button, QPoint(2 + i, 5));
        QTest::qWait(20);
    }
    EXPECT_EQ(count("Hover"), 0);
    leave(button);
    QTest::qWait(600);
    EXPECT_EQ(count("Hover"), 0) << "a pointer that left is not resting on the button";
}

TEST_F(LiveButtonTest, ChangedHoverTimeAppliesFromTheNextMove) {
    button->setHoverTime(30);
    moveOver(button);
    button->setHoverTime(60000);  // the rest already being timed keeps its 30 ms
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("Hover") == 1; }, 5000));

    moveOver(button);  // this rest is timed with 60 s
    button->setHoverTime(30);
    // Ten times the new 30 ms: had the shorter time been applied to the running rest, a second
    // hover would be counted here.
    QTest::qWait(300);
    EXPECT_EQ(count("Hover"), 1);

    moveOver(button);
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("Hover") == 2; }, 5000));
}

TEST_F(LiveButtonTest, EnterClicksAndSpaceDoesNot) {
    struct Case {
        Qt::Key key;
        int clicks;
    };
    const Case cases[] = {
        {Qt::Key_Return, 1}, {Qt::Key_Enter, 1}, {Qt::Key_Space, 0}, {Qt::Key_A, 0}};
    for (const Case& c : cases) {
        // Cleared for each key, so the count belongs to that key alone and a Click from Return
        // cannot hide a missing one from Enter.
        events.clear();
        test::keyClick(button, c.key);
        EXPECT_EQ(count("Click"), c.clicks) << "key " << c.key;
    }
}

TEST_F(LiveButtonTest, OnlyALeftClickOnTheButtonClicks) {
    const QPoint inside(5, 5);
    const QPoint outside(100, 50);

    test::click(button, Qt::LeftButton, inside);
    EXPECT_EQ(count("Click"), 1);

    test::click(button, Qt::RightButton, inside);
    test::click(button, Qt::MiddleButton, inside);
    EXPECT_EQ(count("Click"), 1) << "other buttons";

    // The helpers send straight to the button whatever the position, so it does receive the
    // release at (100, 50). It must compare that point with its own 40 by 20 area to reject the
    // click.
    test::press(button, Qt::LeftButton, inside);
    test::release(button, Qt::LeftButton, outside);
    EXPECT_EQ(count("Click"), 1) << "let go outside the button";

    events.clear();
    // The helper sends two presses and two releases, the second press as a double click. A button
    // that clicked on each release would count 2.
    test::doubleClick(button, Qt::LeftButton, inside);
    EXPECT_EQ(count("Click"), 1) << "a double click is one click";
}

/// Focus moves between two buttons of a shown, active form.
class LiveButtonFocusTest : public LiveButtonTest {
protected:
    void SetUp() override {
        LiveButtonTest::SetUp();
        other = new LiveButton(&tracker, form.get());
        other->move(100, 10);
        other->setPicture(normal);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // Focus starts on the other button, so that the first focusButton in a test is a real
        // focus gain. Setting focus on a widget that already has it sends no focus event.
        other->setFocus();
    }
    // A failed ASSERT here leaves just this helper, not the test that called it. The check keeps a
    // refused focus change from passing as a picture result.
    void focusButton() {
        button->setFocus();
        ASSERT_TRUE(button->hasFocus());
    }
    void focusOther() {
        other->setFocus();
        ASSERT_FALSE(button->hasFocus());
    }
    LiveButton* other = nullptr;
};

TEST_F(LiveButtonFocusTest, FocusShowsTheHoverPictureAndLosingItRestores) {
    focusButton();
    EXPECT_TRUE(same(button->Picture(), hover));
    focusOther();
    EXPECT_TRUE(same(button->Picture(), normal));
    EXPECT_TRUE(events.empty()) << "focus changes raise no events";
}

TEST_F(LiveButtonFocusTest, RevertPictureOnANormalButtonDoesNothing) {
    button->RevertPicture();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(same(button->Picture(), normal));
    // RevertPicture has a skip to arm only when there is a hover look to undo. Armed on a normal
    // button, it would swallow this focus gain.
    focusButton();
    EXPECT_TRUE(same(button->Picture(), hover)) << "the next focus gain is not skipped";
}

TEST_F(LiveButtonFocusTest, RevertPictureSkipsOnlyTheNextFocusGain) {
    moveOver(button);
    // On a hovered button this restores the picture, raises Leave and makes the next focus gain
    // leave the picture alone. That skip is used up once: the first gain below stays normal, the
    // second shows the hover picture.
    button->RevertPicture();
    EXPECT_TRUE(same(button->Picture(), normal));
    EXPECT_EQ(events, (std::vector<std::string>{"Move", "Leave"}));

    focusButton();
    EXPECT_TRUE(same(button->Picture(), normal)) << "first focus gain after RevertPicture";
    focusOther();
    focusButton();
    EXPECT_TRUE(same(button->Picture(), hover)) << "second focus gain";
}

TEST_F(LiveButtonFocusTest, ClickThatOpensADialogLeavesTheButtonNormalWhenFocusReturns) {
    // The forms' pattern: RevertPicture in the Click handler, then a modal window takes the
    // focus; when it goes, the focus comes back to the button without the hover look.
    QObject::connect(button, &LiveButton::Click, [this] {
        button->RevertPicture();
        // A local window, so it is destroyed when the handler returns and gives up the focus it
        // took. The wait makes sure the focus has really moved away before that.
        QWidget dialog;
        dialog.show();
        dialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    });
    focusButton();
    moveOver(button);
    // The Click handler runs to its end inside this call, so the dialog has already gone when the
    // form is activated below.
    test::keyClick(button, Qt::Key_Return);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_TRUE(button->hasFocus());
    EXPECT_TRUE(same(button->Picture(), normal));
}

}  // namespace
}  // namespace kelvora
