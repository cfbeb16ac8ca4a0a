#include <QApplication>
#include <cstdio>

#include "app/ShellEnvironment.h"
#include "app/SingleInstance.h"
#include "app/StateReport.h"
#include "app/mdi_main.h"
#include "widgets/QtDialogs.h"
#include "widgets/frm_helpwindow.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    // A second start ends at once, silently; the running instance is not contacted.
    kelvora::SingleInstance instance(kelvora::SingleInstance::defaultLockFolder());
    if (!instance.tryAcquire()) {
        return 0;
    }

    kelvora::QtDialogs dialogs;
    kelvora::mdi_main frame(dialogs, kelvora::ShellEnvironment::fromApplication());
    dialogs.setParentWidget(&frame);
    frame.setHelpWindow([&frame](const std::string& title, const std::string& text) {
        kelvora::frm_helpwindow::helpWindow(&frame, QString::fromStdString(title),
                                            QString::fromStdString(text));
    });
    if (qEnvironmentVariableIsSet("KELVORA_REPORT_STATE")) {
        kelvora::reportStateChanges(frame, stdout);
    }
    QObject::connect(&frame, &kelvora::mdi_main::frameClosed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    frame.show();
    return QApplication::exec();
}
