/*
 * Checks the real Qt message and file dialogs behind QtDialogs, and the translation of
 * pipe-separated filters into Qt's own form. The dialog calls block until they are answered, so a
 * test that shows one first queues a callback with whenShown and then makes the call. The callback
 * runs inside the dialog's own event loop, reads what is on show into locals of the test and
 * closes the dialog. The test then compares those locals and the returned answer.
 */
#include "widgets/QtDialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace kelvora {
namespace {

// Acts on the modal window once the dialog under test is showing it.
template <typename Dialog>
void whenShown(std::function<void(Dialog&)> act) {
    // The zero timer fires only once an event loop runs, here the one inside the blocking dialog
    // call, so whenShown has to come before that call. The null check also covers a modal window
    // of another type: the cast gives null and act is not run.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

TEST(QtDialogs, FilterInQtForm) {
    struct Case {
        const char* filter;
        const char* expected;
    };
    // The patterns of one entry are split at semicolons and joined with spaces, so "*.lcl;*.txt"
    // becomes "(*.lcl *.txt)", and two entries are joined with ";;".
    const Case cases[] = {
        {".lcl (Kelvora! Command List)|*.lcl", ".lcl (Kelvora! Command List) (*.lcl)"},
        {"Lists|*.lcl;*.txt|All files|*.*", "Lists (*.lcl *.txt);;All files (*.*)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QtDialogs::toQtFilter(c.filter).toStdString(), c.expected) << c.filter;
    }
}

TEST(QtDialogs, MessageBoxShowsTextTitleIconAndAnswersWithTheButtonPressed) {
    struct Case {
        MessageButtons buttons;
        QMessageBox::StandardButton press;  // NoButton: closed with Escape
        MessageAnswer expected;
    };
    const Case cases[] = {
        {MessageButtons::Ok, QMessageBox::Ok, MessageAnswer::Ok},
        {MessageButtons::Ok, QMessageBox::NoButton, MessageAnswer::Ok},
        {MessageButtons::OkCancel, QMessageBox::Cancel, MessageAnswer::Cancel},
        {MessageButtons::OkCancel, QMessageBox::NoButton, MessageAnswer::Cancel},
        {MessageButtons::YesNo, QMessageBox::Yes, MessageAnswer::Yes},
        {MessageButtons::YesNo, QMessageBox::No, MessageAnswer::No},
        {MessageButtons::YesNo, QMessageBox::NoButton, MessageAnswer::No},
        {MessageButtons::YesNoCancel, QMessageBox::No, MessageAnswer::No},
        {MessageButtons::YesNoCancel, QMessageBox::NoButton, MessageAnswer::Cancel},
    };
    QtDialogs dialogs;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.buttons) * 100 + static_cast<int>(c.press));
        QString title;
        QString text;
        // These start values all differ from what is expected below, so a callback that never ran
        // fails the test.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttonCount = 0;
        whenShown<QMessageBox>([&, press = c.press](QMessageBox& box) {
            title = box.windowTitle();
            text = box.text();
            icon = box.icon();
            buttonCount = static_cast<int>(box.buttons().size());
            if (press == QMessageBox::NoButton) {
                box.reject();  // what Escape or the close button does
            } else {
                box.button(press)->click();
            }
        });
        const MessageAnswer answer = dialogs.showMessage("First line.\r\n\r\nLast line.", "SAVE?",
                                                         MessageIcon::Warning, c.buttons);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(title, "SAVE?");
        EXPECT_EQ(text, "First line.\n\nLast line.");
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_EQ(buttonCount, c.buttons == MessageButtons::Ok            ? 1
                               : c.buttons == MessageButtons::YesNoCancel ? 3
                                                                          : 2);
    }
}

TEST(QtDialogs, OpenDialogReturnsTheChosenFileOrNothing) {
    QTemporaryDir folder;
    const QString path = folder.filePath("game.lcl");
    // An empty file is put on disk so that the path chosen below names an existing file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    QtDialogs dialogs;
    FileDialogRequest request;
    request.title = "Load Kelvora! Command List";
    request.filter = ".lcl (Kelvora! Command List)|*.lcl";
    request.fileName = path.toStdString();

    QStringList filters;
    QString title;
    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        title = dialog.windowTitle();
        dialog.reject();
    });
    EXPECT_EQ(dialogs.showFileDialog(request), std::nullopt);
    EXPECT_EQ(title, "Load Kelvora! Command List");
    EXPECT_EQ(filters, QStringList{".lcl (Kelvora! Command List) (*.lcl)"});

    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        dialog.selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so
        // QFileDialog's own version still runs.
        static_cast<QDialog&>(dialog).accept();  // QFileDialog hides it
    });
    EXPECT_EQ(dialogs.showFileDialog(request), path.toStdString());
}

}  // namespace
}  // namespace kelvora
