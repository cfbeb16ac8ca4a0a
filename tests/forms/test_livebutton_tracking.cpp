// Hover tracking through the form's registry: windows are tracked independently, and the
// registry exists exactly while some window is tracked.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "forms/test_livebutton_events.h"
#include "widgets/LiveButton.h"
#include "widgets/clsTrackInfo.h"
#include "widgets/mdlProc.h"

namespace kelvora {
namespace {

// Checks how buttons and an mdlProc tracker share a registry of tracked windows, through its count
// and its existence and through the signals and pictures of the buttons. A LiveButton given a
// tracker is tracked from construction until it is destroyed, and the registry must go with the
// last tracked window. The order of destruction is therefore the main subject: buttons before the
// tracker, the tracker before the buttons, and a button that has no tracker. Events are sent
// directly to each widget, so no window has to be shown.
QPixmap solid(QColor colour) {
    QPixmap picture(30, 20);
    picture.fill(colour);
    return picture;
}

void moveOver(QWidget* target) {
    QMouseEvent move(QEvent::MouseMove, QPointF(4, 4), QPointF(target->mapToGlobal(QPoint(4, 4))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
}

void leave(QWidget* target) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(target, &event);
}

/// A host form that owns its tracker, as the program's forms do.
struct HostForm : QWidget {
    // The tracker member is constructed before this body runs, so its address can be passed on.
    // Each setter gets a new pixmap with its own cache key, which lets a test tell the normal look
    // from the hover look by key.
    HostForm() {
        first = new LiveButton(&tracker, this);
        second = new LiveButton(&tracker, this);
        second->move(50, 0);
        for (LiveButton* button : {first, second}) {
            button->setPicture(solid(Qt::red));
            button->setPictureOver(solid(Qt::blue));
        }
    }
    mdlProc tracker;
    LiveButton* first;
    LiveButton* second;
};

TEST(HoverTracking, RegistryExistsOnlyWhileAWindowIsTracked) {
    mdlProc tracker;
    EXPECT_FALSE(tracker.hasRegistry());

    auto form = std::make_unique<QWidget>();
    auto* first = new LiveButton(&tracker, form.get());
    auto* second = new LiveButton(&tracker, form.get());
    EXPECT_TRUE(tracker.hasRegistry());
    EXPECT_EQ(tracker.trackedCount(), 2u);
    EXPECT_TRUE(tracker.isTracked(first));
    EXPECT_TRUE(tracker.isTracked(second));

    // Deleting a child also takes it out of its parent, so resetting the form later destroys just
    // the second button. The count must go from 2 to 1 with the registry kept.
    delete first;
    EXPECT_TRUE(tracker.hasRegistry());
    EXPECT_EQ(tracker.trackedCount(), 1u);

    form.reset();  // unloading the form destroys the other button
    EXPECT_FALSE(tracker.hasRegistry());
}

TEST(HoverTracking, StopTrackingWithoutARegistryDoesNothing) {
    mdlProc tracker;
    QWidget window;
    clsTrackInfo info;
    info.hWnd = &window;
    // The window was not started, so stopping it must neither fail nor create a registry as a side
    // effect.
    tracker.stopTracking(info);
    EXPECT_FALSE(tracker.hasRegistry());

    tracker.startTracking(info);
    tracker.stopTracking(info);
    tracker.stopTracking(info);  // a second stop finds no registry
    EXPECT_FALSE(tracker.hasRegistry());
}

TEST(HoverTracking, TwoButtonsOnOneFormAreTrackedIndependently) {
    HostForm form;
    std::vector<std::string> events;
    // Deduction turns both names into plain character pointers, so the two pairs have one type
    // although the literals differ in length.
    for (auto [button, name] : {std::pair{form.first, "first"}, std::pair{form.second, "second"}}) {
        const std::string prefix = name;
        QObject::connect(button, &LiveButton::MouseHover,
                         [&events, prefix] { events.push_back(prefix + " Hover"); });
        QObject::connect(button, &LiveButton::MouseLeave,
                         [&events, prefix] { events.push_back(prefix + " Leave"); });
    }
    form.first->setHoverTime(20);
    // One minute is far beyond the 5 s wait, so the first event to arrive can only be the hover of
    // the first button, 20 ms after its move.
    form.second->setHoverTime(60000);

    moveOver(form.first);
    // No leave is sent to the first button in between, so both are hovered at once and the first
    // must keep its hover picture.
    moveOver(form.second);
    EXPECT_EQ(form.first->Picture().cacheKey(), form.first->PictureOver().cacheKey());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, 5000));

    leave(form.first);
    EXPECT_NE(form.first->Picture().cacheKey(), form.first->PictureOver().cacheKey());
    EXPECT_EQ(form.second->Picture().cacheKey(), form.second->PictureOver().cacheKey())
        << "the other button keeps its hover look";
    leave(form.second);

    EXPECT_EQ(events, (std::vector<std::string>{"first Hover", "first Leave", "second Leave"}));
}

TEST(HoverTracking, FormTearDownReleasesTheRegistryWhicheverGoesFirst) {
    // The form's tracker is destroyed before the buttons it tracks (members go before the
    // children of a widget): the buttons must not reach for it afterwards.
    auto form = std::make_unique<HostForm>();
    // A QPointer becomes null when its object is destroyed, so it can be read after the form has
    // gone and shows that the button went with it.
    QPointer<LiveButton> first = form->first;
    form.reset();
    EXPECT_TRUE(first.isNull());

    // A tracker that outlives the form sees its registry released.
    mdlProc tracker;
    {
        QWidget other;
        // The parent owns these buttons and deletes them at the end of the block, while the
        // tracker declared outside still exists.
        new LiveButton(&tracker, &other);
        new LiveButton(&tracker, &other);
        EXPECT_EQ(tracker.trackedCount(), 2u);
    }
    EXPECT_FALSE(tracker.hasRegistry());
}

TEST(HoverTracking, AButtonWithoutATrackerRaisesNoHoverOrLeave) {
    LiveButton button(nullptr);
    button.setHoverTime(10);
    int reports = 0;
    QObject::connect(&button, &LiveButton::MouseHover, [&] { ++reports; });
    QObject::connect(&button, &LiveButton::MouseLeave, [&] { ++reports; });
    moveOver(&button);
    // Ten times the hover time, so a hover raised without a tracker would have been counted.
    QTest::qWait(100);
    leave(&button);
    EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace kelvora
