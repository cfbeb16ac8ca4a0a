// The activation input dialog on a real X server: it lies left of the main frame's centre
// with its colour key cut out, over the frame, and its detection frames show while a joystick
// detection runs. With KELVORA_SCREENSHOTS=<folder> the pictures are also saved there, as
// activation-dialog.png and activation-detection.png, for the README.

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QtWidgets/qtestsupport_widgets.h>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include "editor/KeyCaptureBox.h"
#include "editor/frm_changeactivation.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeJoystickDriver.h"
#include "platform/fake/FakeKeyboardLayout.h"
#include "widgets/Artwork.h"
#include "widgets/LiveButton.h"

namespace kelvora {
namespace {

/// A main frame showing the editor's background, as the dialog opens over it.
class Backdrop : public QWidget {
public:
    Backdrop() : QWidget(nullptr, Qt::FramelessWindowHint) {
        picture_ = artwork::picture(QStringLiteral("editor_background"));
        setFixedSize(picture_.isNull() ? QSize(787, 567) : picture_.size());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(artwork::kTeal));
        painter.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
};

TEST(ChangeActivationOnScreen, LiesLeftOfTheFramesCentreWithItsKeyCut) {
    Backdrop frame;
    frame.move(40, 40);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    FakeDialogs dialogs;
    FakeKeyboardLayout layout;
    FakeJoystickDriver joysticks;
    frm_changeactivation::Fields fields;
    fields.selectedAction = "Ctrl + q";
    frm_changeactivation dialog(fields, dialogs, layout, joysticks, &frame);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(200);

    const QRect area = frame.frameGeometry();
    EXPECT_EQ(dialog.x(), area.x() + area.width() / 2 - dialog.width() / 2 - 800 / 15);
    EXPECT_EQ(dialog.y(), area.y() + area.height() / 2 - dialog.height() / 2);
    EXPECT_TRUE(dialog.opt_activation[0]->isChecked());
    EXPECT_EQ(dialog.txt_keyactivation->text(), "Ctrl + q");

    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    int pink = 0;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            pink += screen.pixel(x, y) == artwork::kColourKey ? 1 : 0;
        }
    }
    EXPECT_EQ(pink, 0) << "no pixel of the key colour reaches the screen";
    // The dialog's top left corner is cut: the frame shows there.
    const QPoint corner = dialog.pos() - area.topLeft();
    EXPECT_EQ(screen.pixel(corner), frame.grab().toImage().pixel(corner));

    const QByteArray folder = qgetenv("KELVORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        const QString path = QDir(QString::fromLocal8Bit(folder)).filePath("activation-dialog.png");
        EXPECT_TRUE(screen.save(path)) << path.toStdString();
    }
}

TEST(ChangeActivationOnScreen, DetectionFramesLieOverTheChoices) {
    Backdrop frame;
    frame.move(40, 40);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    FakeDialogs dialogs;
    FakeKeyboardLayout layout;
    FakeJoystickDriver joysticks;
    joysticks.plug(0);
    frm_changeactivation::Fields fields;
    fields.selectedAction = "JOY0 BTN 1";
    frm_changeactivation dialog(fields, dialogs, layout, joysticks, &frame);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    QImage screen;
    // The picture is taken from inside the detection's loop, then the detection is ended.
    QTimer::singleShot(50, &dialog, [&joysticks] { joysticks.setButtons(0, {2, 5}); });
    QTimer::singleShot(400, &dialog, [&] {
        const QRect area = frame.frameGeometry();
        screen = QGuiApplication::primaryScreen()
                     ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                     .toImage();
        emit dialog.cmd_joy_ok->Click();
    });
    emit dialog.cmd_joyselect->Click();
    EXPECT_EQ(dialog.lbl_joy->text(), "JOY0 BTN 2+5");
    ASSERT_FALSE(screen.isNull());
    // The detection frames are on screen where the dialog puts them.
    const QPoint inside = dialog.mapTo(&dialog, dialog.fra_detect->geometry().center());
    const QPoint onScreen = dialog.pos() - frame.frameGeometry().topLeft() + inside;
    EXPECT_NE(screen.pixel(onScreen), frame.grab().toImage().pixel(onScreen));

    const QByteArray folder = qgetenv("KELVORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        const QString path =
            QDir(QString::fromLocal8Bit(folder)).filePath("activation-detection.png");
        EXPECT_TRUE(screen.save(path)) << path.toStdString();
    }
}

}  // namespace
}  // namespace kelvora
