#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTemporaryDir>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform warns about every fixed-size window; nothing to act on.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QStringLiteral("This plugin does not support propagateSizeHints()")) {
        return;
    }
    if (defaultHandler != nullptr) {
        defaultHandler(type, context, message);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // Forms are tested without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    defaultHandler = qInstallMessageHandler(quietHandler);
    // Qt wants a runtime folder; a private one keeps the tests apart from the user's.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    QApplication application(argc, argv);
    // Closing the frame under test must not end anything: there is no event loop to end.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
