#include <QApplication>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Backends.h"
#include "app/CommandLine.h"
#include "app/QtEngineDialogs.h"
#include "app/QtSettingsStore.h"
#include "app/ScreenshotTour.h"
#include "app/ShellEnvironment.h"
#include "app/SingleInstance.h"
#include "app/StateReport.h"
#include "app/TerminationSignals.h"
#include "app/mdi_main.h"
#include "platform/SteadyClock.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11InputInjector.h"
#include "speech/cls_speech.h"
#include "widgets/QtDialogs.h"
#include "widgets/frm_about.h"
#include "widgets/frm_helpwindow.h"

// The program: creates the platform backends and hands them to the main frame, which shows the
// start screen or the editor of the open list. Everything else happens in the event loop.
int main(int argc, char* argv[]) {
    // --help and --version answer without a display and without opening a window.
    switch (
        kelvora::programAction(std::vector<std::string>(argv + std::min(argc, 1), argv + argc))) {
        case kelvora::ProgramAction::PrintHelp:
            std::fputs(kelvora::usageText().c_str(), stdout);
            return 0;
        case kelvora::ProgramAction::PrintVersion:
            std::printf("kelvora %s\n", KELVORA_VERSION_STRING);
            return 0;
        case kelvora::ProgramAction::Run:
            break;
    }

    // Keystrokes go to the X server whatever toolkit platform shows the windows; without it the
    // program has nothing to do. Checked before Qt, which would otherwise abort on its own.
    std::string error;
    std::unique_ptr<kelvora::X11Display> display = kelvora::Backends::openDisplay("", error);
    if (!display) {
        std::fprintf(stderr, "kelvora: %s\n", error.c_str());
        return 1;
    }

    QApplication application(argc, argv);

    // A second start ends at once, silently; the running instance is not contacted (nor are
    // the keys it may be holding).
    kelvora::SingleInstance instance(kelvora::SingleInstance::defaultLockFolder());
    if (!instance.tryAcquire()) {
        return 0;
    }

    kelvora::QtSettingsStore settings;
    kelvora::QtDialogs dialogs;
    // The speech engine's own dialogs (microphone, profile): Qt windows the engine calls.
    kelvora::QtEngineDialogs engineDialogs(settings, dialogs);
    const std::unique_ptr<kelvora::Backends> backends =
        kelvora::Backends::create(std::move(display), settings, &engineDialogs);
    // The X server keeps keys that a killed run held down; they stay down for every program
    // until someone releases them.
    if (const int released = backends->injector->releaseLeftoverSyntheticInput(); released > 0) {
        std::fprintf(stderr,
                     "kelvora: released %d keys and mouse buttons left held down by an earlier "
                     "run\n",
                     released);
    }

    const std::string webSite = kelvora::kDefaultWebSite;
    kelvora::StartScreenServices startScreen{
        .settings = settings,
        .createSpeech =
            [&backends, &dialogs, &webSite](std::function<void()> terminate) {
                return std::make_unique<kelvora::cls_speech>(kelvora::SpeechServices{
                    .engine = *backends->engine,
                    .injector = *backends->injector,
                    .layout = *backends->layout,
                    .keyState = *backends->keyState,
                    .clock = *backends->clock,
                    .joystickDriver = *backends->joystickDriver,
                    .dialogs = dialogs,
                    .terminate = std::move(terminate),
                    .webSiteAddress = webSite,
                    .stopSwitch = backends->stopSwitch.get(),
                });
            },
        .webSite = QUrl(QString::fromStdString(webSite)),
    };
    kelvora::mdi_main frame(dialogs, kelvora::ShellEnvironment::fromApplication(), startScreen);
    frame.setEditorServices(backends->editorServices(dialogs, webSite));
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

    // Ctrl+C, a logout or kill: stop at once whatever is being played (its keys are let go as
    // the player returns), then leave the event loop; the releases below do the rest.
    kelvora::SteadyClock& clock = *backends->clock;
    const kelvora::TerminationSignals terminationSignals([&clock, &application](int) {
        clock.requestStop();
        // exit(), not quit(): quit() first asks every window to close, and a list with changes
        // would put its save question in the way of an ending that must not wait for anyone.
        QMetaObject::invokeMethod(
            &application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });

    frame.show();
    // For scripts/screenshots only: the README's pictures, taken from the running program.
    std::unique_ptr<kelvora::ScreenshotTour> screenshots;
    if (qEnvironmentVariableIsSet("KELVORA_SCREENSHOTS")) {
        screenshots = std::make_unique<kelvora::ScreenshotTour>(
            frame, qEnvironmentVariable("KELVORA_SCREENSHOTS"),
            qEnvironmentVariable("KELVORA_SCREENSHOT_LIST"));
        screenshots->start();
    }
    const int result = QApplication::exec();
    // No key this program pressed stays down after it. The players end first, so that none
    // lets go of a key after the last release.
    backends->stopSwitch->pressAndWait();
    backends->injector->releaseAll();
    return result;
}
