#pragma once

#include <QColor>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QThread>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ShellFixture.h"
#include "editor/fra_main.h"
#include "speech/cls_speech.h"

namespace kelvora::testing {

/// A list with commands in no group and in two groups, and keystrokes that use every part of
/// the display text. Commands: 1 "pause game" (no group), 2 "fire" and 3 "reload" (weapons),
/// 4 "quick save" (menus).
inline constexpr char kGameList[] =
    "ACTIVATION AA\r\nCONFIDENCETHRESHOLD 0\r\n"
    "COMMAND pause game\r\nKEY {ESC}\r\nSHIFT=\r\nCTRL=\r\nALT=\r\n"
    "GROUP weapons\r\n"
    "COMMAND fire\r\nKEY MOUSE LEFT\r\nHOLD=200\r\nSHIFT=\r\nCTRL=\r\nALT=\r\n"
    "COMMAND reload\r\nKEY r\r\nDELAY=50\r\nREPEAT=2\r\nSHIFT=1\r\nCTRL=\r\nALT=\r\n"
    "GROUP menus\r\n"
    "COMMAND quick save\r\nKEY {F5}\r\nSHIFT=\r\nCTRL=1\r\nALT=1\r\nKEY s\r\nSHIFT=2\r\n"
    "CTRL=\r\nALT=\r\n";

/// The texts and item numbers of a list box or drop-down list, in display order.
using Entries = std::vector<std::pair<std::string, int>>;

inline Entries entries(const QListWidget* list) {
    Entries result;
    for (int row = 0; row < list->count(); ++row) {
        result.emplace_back(list->item(row)->text().toStdString(),
                            list->item(row)->data(Qt::UserRole).toInt());
    }
    return result;
}

inline Entries entries(const QComboBox* box) {
    Entries result;
    for (int index = 0; index < box->count(); ++index) {
        result.emplace_back(box->itemText(index).toStdString(), box->itemData(index).toInt());
    }
    return result;
}

/// Selects the list entry showing `text`, as a click on it does.
inline void clickEntry(QListWidget* list, const std::string& text) {
    const auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text;
    list->setCurrentItem(found.front());
}

/// The colour the recognition box shows on screen, away from its text and border.
inline QColor shownColour(QLineEdit* box) {
    const QImage image = box->grab().toImage();
    return image.pixelColor(image.width() - 8, image.height() / 2);
}

/// Runs the event loop until `done` or a generous deadline.
inline bool processUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

/// The frame on fakes with the editor window open on a list.
class EditorTest : public ShellTest {
protected:
    fra_main& openGame(const char* content = kGameList) {
        startFrame();
        return openList(writeList("game.lcl", content));
    }

    fra_main& openNew() {
        startFrame();
        frame_->mnu_file_create_Click();
        settle();
        fra_main* list = frame_->listWindow();
        EXPECT_NE(list, nullptr);
        return *list;
    }

    /// Returns once the open list has played what it accepted (the player has a thread of its
    /// own).
    void waitUntilPlayed() const {
        if (fra_main* list = frame_->listWindow(); list != nullptr && list->oSpeech != nullptr) {
            list->oSpeech->WaitUntilPlayed();
        }
    }

    /// The virtual keys the recorder saw go down, in order, once the open list has played
    /// what it accepted.
    std::vector<int> keysDown() const {
        waitUntilPlayed();
        std::vector<int> keys;
        for (const auto& event : recorder_.events()) {
            if (event.kind == RecordedEvent::Kind::Key && (event.flags & KEYEVENTF_KEYUP) == 0) {
                keys.push_back(event.virtualKey);
            }
        }
        return keys;
    }
};

}  // namespace kelvora::testing
