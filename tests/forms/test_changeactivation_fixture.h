#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/KeyCaptureBox.h"
#include "editor/frm_changeactivation.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeKeyboardLayout.h"
#include "test_edits_fixture.h"
#include "widgets/LiveButton.h"

namespace kelvora::testing {

/// One step of a script run beside a dialog's event loop; true when it is done.
using Step = std::function<bool()>;

/// Runs `steps` in order, each as soon as the one before reported it done, from a timer that
/// fires in whatever event loop runs - the dialog's own, or the joystick detection's inside
/// it. A step still waiting after some seconds fails the test and ends the script.
inline void runSteps(std::vector<Step> steps) {
    auto* timer = new QTimer;
    timer->setInterval(2);
    auto state = std::make_shared<std::pair<std::size_t, int>>(0, 0);  // step, ticks on it
    QObject::connect(timer, &QTimer::timeout, [timer, steps = std::move(steps), state] {
        auto& [index, ticks] = *state;
        if (index < steps.size() && steps[index]()) {
            ++index;
            ticks = 0;
        } else if (++ticks > 2500) {
            ADD_FAILURE() << "script step " << index << " never finished";
            index = steps.size();
        }
        if (index >= steps.size()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

/// A step that waits until `driver` has been read `reads` more times than when the step began:
/// the detection has made some passes since.
template <typename Driver>
Step afterReads(Driver& driver, int reads) {
    auto start = std::make_shared<int>(-1);
    return [&driver, reads, start] {
        if (*start < 0) {
            *start = driver.readCount();
        }
        return driver.readCount() >= *start + reads;
    };
}

/// A step that does `act` once.
inline Step doing(std::function<void()> act) {
    return [act = std::move(act)] {
        act();
        return true;
    };
}

/// A key press (and its release) in `target`, as the keyboard delivers it there.
inline void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &release);
}

/// Chooses the entry reading `text` in a drop-down list, as a click on it does.
inline void choose(QComboBox* list, const QString& text) {
    const int index = list->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    list->setCurrentIndex(index);
    emit list->activated(index);
}

/// The activation input dialog over a main frame, on fake services. The caller's fields
/// persist across showings, as the options panel keeps them.
template <typename Joysticks>
class ChangeActivationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        frame_.setGeometry(100, 80, 800, 600);
        dialogs_.onUnexpected([](const std::string& what) { ADD_FAILURE() << what; });
    }

    /// Shows the dialog modally with `input` preselected and runs `act` on it from inside its
    /// event loop; `act` must leave it closed. Afterwards fields_ holds what the caller reads.
    void run(const std::string& input, const std::function<void(frm_changeactivation&)>& act) {
        fields_.selectedAction = input;
        frm_changeactivation dialog(fields_, dialogs_, layout_, joysticks(), &frame_);
        whenShown<frm_changeactivation>(act);
        dialog.exec();
        EXPECT_FALSE(dialog.detecting());
    }

    virtual Joysticks& joysticks() = 0;

    QWidget frame_;
    FakeDialogs dialogs_;
    FakeKeyboardLayout layout_;
    frm_changeactivation::Fields fields_;
};

}  // namespace kelvora::testing
