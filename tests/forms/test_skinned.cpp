// The skinned pop-ups on the offscreen platform: size, opacity and shape from the picture,
// dragging by the background, the about box's life and link, and the help window's place.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include "forms/test_livebutton_events.h"
#include "widgets/Artwork.h"
#include "widgets/LiveButton.h"
#include "widgets/frm_about.h"
#include "widgets/frm_helpwindow.h"

namespace kelvora {
namespace {

// The help text of the confidence threshold: the longest text the help window shows.
const QString kConfidenceTitle = QStringLiteral("What is \"use Confidence Threshold\"?");
// Paragraphs are separated by CR LF pairs, as callers pass them; the label is expected to hold
// plain LF.
const QString kConfidenceText = QStringLiteral(
    "If checked, \"use Confidence Threshold\" will verify how certain the Speech Recognition "
    "Engine is that you said a command.\r\n\r\nIf there is a reasonable degree of certainty, the "
    "command will be identified and all actions associated with it executed; otherwise it will be "
    "discarded.\r\n\r\nPROS: Using this will reduce false recognitions (commands being "
    "recognized when nothing is said).\r\n\r\nCONS: Depending on your pronunciation accuracy and "
    "engine training, genuine commands may not be recognized. Disable this option if you feel "
    "Kelvora! doesn 't respond to some commands you speak.");

/// The main frame the pop-ups centre on, at a place of its own.
std::unique_ptr<QWidget> makeFrame() {
    // Its centre lies at 450, 340, away from the screen's origin, so a pop-up that ignores the
    // frame ends up somewhere else.
    auto frame = std::make_unique<QWidget>();
    frame->setGeometry(50, 40, 800, 600);
    return frame;
}

// The link handler does nothing, so no test using this maker can start a browser.
std::unique_ptr<SkinnedWindow> makeAbout(QWidget* frame) {
    return std::make_unique<frm_about>(frame, QUrl(kDefaultWebSite), [](const QUrl&) {});
}
std::unique_ptr<SkinnedWindow> makeHelp(QWidget* frame) {
    return std::make_unique<frm_helpwindow>(frame);
}

// One row per pop-up for the tests that apply to both. `make` takes the frame to centre on and may
// be given null.
struct WindowCase {
    const char* name;
    std::function<std::unique_ptr<SkinnedWindow>(QWidget*)> make;
    int width;  // 0: the picture's width
    int opacity;
};

// Opacity runs from 0 to 255. The about box has a fixed width because it is wider than its
// picture, while the help window takes its width from the picture.
const WindowCase kWindows[] = {
    {"about box", makeAbout, 475, 220},
    {"help window", makeHelp, 0, 250},
};

TEST(SkinnedWindows, SizeAndOpacity) {
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.name);
        auto window = c.make(nullptr);
        const QImage& picture = window->picBackground();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(window->width(), c.width ? c.width : picture.width());
        EXPECT_EQ(window->height(), picture.height());
        EXPECT_EQ(window->opacity(), c.opacity);
        // Qt keeps opacity as a fraction, 220 / 255 being about 0.863, so the comparison allows
        // one step of the 255 scale.
        EXPECT_NEAR(window->windowOpacity(), c.opacity / 255.0, 1.0 / 255);
        EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    }
}

// Compares the window's mask with the picture pixel by pixel, in both directions: a key pixel left
// in the shape and a picture pixel cut from it both count as mismatches.
TEST(SkinnedWindows, ShapeLeavesOutExactlyTheKeyColour) {
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.name);
        auto window = c.make(nullptr);
        const QImage& picture = window->picBackground();
        const QRegion shape = window->mask();
        int inside = 0;
        int mismatches = 0;
        for (int y = 0; y < window->height(); ++y) {
            for (int x = 0; x < window->width(); ++x) {
                // Right of the picture the window shows its back colour, the key.
                const bool key = x >= picture.width() || picture.pixel(x, y) == artwork::kColourKey;
                inside += key ? 0 : 1;
                // A pixel must be either key or inside the shape. When both are true or both are
                // false, the mask is wrong there.
                mismatches += shape.contains(QPoint(x, y)) == key ? 1 : 0;
            }
        }
        EXPECT_EQ(mismatches, 0);
        // The two limits rule out pictures that would make the comparison meaningless, such as one
        // that is all key or one without any key.
        EXPECT_GT(inside, window->width() * window->height() / 2) << "the shape is mostly there";
        EXPECT_LT(inside, window->width() * window->height()) << "something is cut";
    }
}

TEST(SkinnedWindows, AboutBoxStripRightOfItsPictureIsSeeThrough) {
    auto about = makeAbout(nullptr);
    // Makes sure the strip has a width; an empty strip would pass the intersection test without
    // proving anything.
    ASSERT_LT(about->picBackground().width(), about->width());
    const QRect strip(about->picBackground().width(), 0,
                      about->width() - about->picBackground().width(), about->height());
    EXPECT_TRUE(about->mask().intersected(strip).isEmpty());
}

TEST(SkinPictures, EdgesAreEitherKeyOrShapeNeverABlend) {
    // A smooth circle over the key: a blended edge pixel would stay in the window as a pink
    // fringe, because only exact key pixels are cut.
    const QByteArray svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'>"
        "<rect width='64' height='48' fill='#ff0080'/>"
        "<circle cx='30' cy='24' r='17.3' fill='#366165'/></svg>";
    // Rendered from a small inline picture, so the result depends on the rendering rules and not
    // on the shipped artwork.
    const QImage skin = artwork::skinFromSvg(svg);
    ASSERT_EQ(skin.size(), QSize(64, 48));
    int key = 0;
    // Counts the pixels in the circle's colour #366165, whose channels are 54, 97 and 101.
    // Anything that is neither this nor the key is a blend and fails.
    int teal = 0;
    for (int y = 0; y < skin.height(); ++y) {
        for (int x = 0; x < skin.width(); ++x) {
            const QRgb pixel = skin.pixel(x, y);
            if (pixel == artwork::kColourKey) {
                ++key;
            } else {
                // Un-premultiplying an edge pixel may round a channel by one.
                EXPECT_NEAR(qRed(pixel), 54, 1) << x << "," << y;
                EXPECT_NEAR(qGreen(pixel), 97, 1) << x << "," << y;
                EXPECT_NEAR(qBlue(pixel), 101, 1) << x << "," << y;
                ++teal;
            }
        }
    }
    // The circle's area is about 940 pixels. The margin of 40 leaves room for edge pixels falling
    // to either side, but not for a circle that has lost or gained a whole ring.
    EXPECT_NEAR(teal, 3.14159 * 17.3 * 17.3, 40);
    EXPECT_EQ(key + teal, 64 * 48);
}

TEST(SkinPictures, EveryPictureRendersAndHoverFacesMatchTheirButtons) {
    const QStringList names = artwork::names();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QPixmap picture = artwork::picture(name);
        ASSERT_FALSE(picture.isNull());
        // The suffix has five characters, so cutting five from "btn_new_over" gives "btn_new", the
        // name of the normal face.
        if (name.endsWith(QStringLiteral("_over"))) {
            // The hover face goes into the same button: it must not be cut off or leave a gap.
            const QString normal = name.chopped(5);
            ASSERT_TRUE(names.contains(normal));
            EXPECT_EQ(picture.size(), artwork::picture(normal).size());
        }
    }
}

// The test above checks only the hover faces that exist, so a missing one would go unnoticed
// there. This fixed list closes that gap, and a new button has to be added to it by hand.
TEST(SkinPictures, EveryButtonThatTheFormsUseHasAHoverFace) {
    const QStringList names = artwork::names();
    for (const char* face :
         {"btn_new",           "btn_load",     "btn_srsetup",    "btn_close",
          "btn_save",          "btn_saveas",   "btn_addcommand", "btn_editcommand",
          "btn_deletecommand", "btn_addgroup", "btn_editgroup",  "btn_deletegroup",
          "btn_plus",          "btn_cross",    "btn_up",         "btn_down",
          "btn_change",        "btn_question", "btn_options",    "btn_select",
          "btn_setup",         "btn_skip",     "close_window",   "about_web"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(face) + "_over")) << face;
    }
}

/// Presses the left or right button at `at` on `source` (a point of the window), moves the
/// pointer by `by` and lets go, as the window system would deliver it: every event to the
/// widget under the press, with global positions.
void drag(QWidget* source, QPoint at, QPoint by, Qt::MouseButton button) {
    // Worked out once, before the first event: the window moves during the drag, so mapping the
    // point again later would add that movement a second time.
    const QPoint global = source->mapToGlobal(at);
    test::mouse(source, QEvent::MouseButtonPress, button, button, at, global);
    // Four equal steps; for a drag of 40, -24 they are 10, -6, then 20, -12, then 30, -18 and
    // finally 40, -24, each measured from the press point.
    for (int step = 1; step <= 4; ++step) {
        // A move event names no button as its cause and lists the held one separately, the way Qt
        // reports moves.
        test::mouse(source, QEvent::MouseMove, Qt::NoButton, button, at + by * step / 4,
                    global + by * step / 4);
    }
    test::mouse(source, QEvent::MouseButtonRelease, button, Qt::NoButton, at + by, global + by);
}

/// A point of the window's own background: inside the shape, on no child.
QPoint backgroundPoint(SkinnedWindow& window) {
    // Searches row by row from a third of the way down and returns -1, -1 when nothing fits, which
    // callers have to check.
    for (int y = window.height() / 3; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
            // Both conditions matter: a point outside the mask isn't part of the window, and one
            // on a child would test that child instead of the background.
            if (window.mask().contains(QPoint(x, y)) && window.childAt(x, y) == nullptr) {
                return {x, y};
            }
        }
    }
    return {-1, -1};
}

TEST(SkinnedWindows, LeftDragOnTheBackgroundOrANamedPictureMovesTheWindow) {
    // Both windows are shared by all cases, so each case shows its window, puts it at a known
    // place and hides it again.
    frm_about about(nullptr, QUrl(kDefaultWebSite), [](const QUrl&) {});
    frm_helpwindow help(nullptr);
    help.setCaptions(kConfidenceTitle, kConfidenceText);
    struct Case {
        const char* name;
        SkinnedWindow* window;
        QWidget* source;  // nullptr: the window's background
        Qt::MouseButton button;
        bool moves;
    };
    // Only the left button drags, and only from the background or from the pictures and labels
    // meant for it. Buttons, the web link and the help badge keep their presses to themselves, so
    // the window must stay where it is.
    const Case cases[] = {
        {"about background, left", &about, nullptr, Qt::LeftButton, true},
        {"about background, right", &about, nullptr, Qt::RightButton, false},
        {"about credits", &about, about.Image2, Qt::LeftButton, true},
        {"about caution, right", &about, about.Image5, Qt::RightButton, false},
        {"about name", &about, about.Image6, Qt::LeftButton, true},
        {"about close button", &about, about.cmd_close, Qt::LeftButton, false},
        {"about web link", &about, about.img_web, Qt::LeftButton, false},
        {"help background", &help, nullptr, Qt::LeftButton, true},
        {"help text", &help, help.lbl_text, Qt::LeftButton, true},
        {"help title", &help, help.lbl_title, Qt::LeftButton, true},
        {"help rule", &help, help.Image2, Qt::LeftButton, true},
        {"help badge", &help, help.Image1, Qt::LeftButton, false},
        {"help text, right", &help, help.lbl_text, Qt::RightButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.window->show();
        c.window->move(300, 200);
        QWidget* source = c.source != nullptr ? c.source : c.window;
        // A point 3, 3 lies just inside the child's corner; for the window itself a free spot has
        // to be searched for.
        const QPoint at = c.source != nullptr ? QPoint(3, 3) : backgroundPoint(*c.window);
        ASSERT_GE(at.x(), 0);
        drag(source, at, QPoint(40, -24), c.button);
        // 300, 200 plus 40, -24 gives 340, 176. A window that added up the distance of every step
        // from the press point would end 100, -60 away and fail.
        EXPECT_EQ(c.window->pos(), c.moves ? QPoint(340, 176) : QPoint(300, 200));
        c.window->hide();
    }
}

TEST(AboutBox, OpensCentredOnTheMainFrame) {
    auto frame = makeFrame();
    frm_about about(frame.get(), QUrl(kDefaultWebSite), [](const QUrl&) {});
    // The box is never shown here, so it has to be placed during construction. With a width of 475
    // the x position is 450 - 237 = 213.
    EXPECT_EQ(about.pos(), QPoint(50 + 400 - about.width() / 2, 40 + 300 - about.height() / 2));
}

TEST(AboutBox, ClosesWhenAnotherWindowBecomesActive) {
    auto frame = makeFrame();
    frame->show();
    // The box belongs to nobody here: it deletes itself after closing, and the `QPointer` turns
    // null when that happens.
    QPointer<frm_about> about = frm_about::showAbout(frame.get(), QUrl(kDefaultWebSite), {});
    // The box has to be active first, or activating the frame would take nothing away from it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(about.data()));

    frame->activateWindow();
    // Deletion comes some time after the loss of activation, so the event loop has to run until
    // the pointer is null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return about.isNull(); }, 5000))
        << "the about box unloads itself on deactivation";
}

TEST(AboutBox, CloseButtonClosesAndTheLinkOpensTheWebSite) {
    std::vector<QUrl> opened;
    // Carries a query with two parameters, to show that the address reaches the handler without
    // being cut or changed.
    const QUrl site(QStringLiteral("https://example.org/kelvora?from=about&v=1"));
    frm_about about(nullptr, site, [&](const QUrl& address) { opened.push_back(address); });
    about.show();

    test::click(about.img_web, Qt::LeftButton, QPoint(5, 5));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), site);
    EXPECT_EQ(about.webSite(), site);

    // Closes by keyboard, so the button has to react to Return as well as to the mouse.
    test::keyClick(about.cmd_close, Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
}

TEST(HelpWindow, FilledAndModalAndEndedByItsCloseButton) {
    auto frame = makeFrame();
    frame->show();
    QString shownTitle;
    QString shownText;
    bool modal = false;
    // `helpWindow` blocks until the window is closed, so this has to be scheduled beforehand and
    // runs inside its event loop.
    QTimer::singleShot(0, [&] {
        auto* help = qobject_cast<frm_helpwindow*>(QApplication::activeModalWidget());
        ASSERT_NE(help, nullptr);
        modal = help->isModal();
        shownTitle = help->lbl_title->text();
        shownText = help->lbl_text->text();
        // The captions are copied before this click, because the window may not exist any longer
        // when `helpWindow` returns.
        test::click(help->cmd_close, Qt::LeftButton, QPoint(5, 5));
    });
    frm_helpwindow::helpWindow(frame.get(), kConfidenceTitle, kConfidenceText);
    EXPECT_TRUE(modal);
    EXPECT_EQ(shownTitle, kConfidenceTitle);
    EXPECT_EQ(shownText, QString(kConfidenceText).replace("\r\n", "\n"));
}

TEST(HelpWindow, LongestTextFitsAndReadsWhite) {
    frm_helpwindow help(nullptr);
    help.setCaptions(kConfidenceTitle, kConfidenceText);
    QLabel* text = help.lbl_text;
    EXPECT_TRUE(text->wordWrap());
    // Asks how tall the wrapped text would be at the label's width. A larger result than the
    // label's height means the last lines are cut off.
    EXPECT_LE(text->heightForWidth(text->width()), text->height());
    QLabel* title = help.lbl_title;
    // The title is measured as a single line, since its full width has to fit without wrapping.
    EXPECT_LE(title->fontMetrics().horizontalAdvance(kConfidenceTitle), title->width());
    for (QLabel* label : {title, text}) {
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_TRUE(help.rect().contains(label->geometry()));
    }
}

TEST(HelpWindow, CentresOnTheMainFrameAtEveryActivation) {
    auto frame = makeFrame();
    frame->show();
    frm_helpwindow help(frame.get());
    help.setModal(false);  // so that another window can take the activation in between
    // Calculates the place anew on every call, so it follows the frame when the test moves it. The
    // outer geometry is used because `pos()` also refers to a window's outer corner.
    const auto centred = [&] {
        const QRect outer = frame->frameGeometry();
        return QPoint(outer.x() + outer.width() / 2 - help.width() / 2,
                      outer.y() + outer.height() / 2 - help.height() / 2);
    };

    help.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    EXPECT_EQ(help.pos(), centred());

    help.move(5, 5);  // the user dragged it away
    QWidget other;
    other.show();
    other.activateWindow();
    // Waits until the activation is really gone; otherwise activating the help window again would
    // be no change and would cause no centring.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !help.isActiveWindow(); }));
    // Moves the frame while the help window is inactive, so returning to the earlier centre isn't
    // enough to pass.
    frame->move(120, 90);
    help.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    EXPECT_EQ(help.pos(), centred());

    // Closing and showing the same object must centre it again as well, which rules out a place
    // chosen only once at construction.
    help.move(5, 5);
    help.close();
    help.show();  // opened again
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    EXPECT_EQ(help.pos(), centred());
}

}  // namespace
}  // namespace kelvora
