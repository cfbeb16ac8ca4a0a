#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

namespace kelvora {

class mdi_main;

/// For scripts/screenshots only (KELVORA_SCREENSHOTS=<folder>): walks the program through the
/// windows shown in the README and saves each as it is on screen, then ends the program:
///
///   start-screen.png   the start screen once its menu has slid in
///   editor.png         the editor on `listPath` with a command selected
///   edit-command.png   the command dialog editing that command
///   add-group.png      the group dialog
///   options.png        the options panel, risen
///   about.png          the about box over the editor
///   help-window.png    the help window with the confidence threshold's help
///
/// Each picture is the main frame's area of the screen, so pop-ups appear as they lie over it.
class ScreenshotTour : public QObject {
    Q_OBJECT
public:
    ScreenshotTour(mdi_main& frame, QString folder, QString listPath);

    /// Starts the tour once the event loop runs.
    void start();

private:
    using Step = std::function<void()>;

    void next();
    void save(const QString& name);
    /// Opens a modal dialog with `open` and saves a picture of it as `name`.
    void takeDialog(const QString& name, const std::function<void()>& open);

    mdi_main& frame_;
    QString folder_;
    QString listPath_;
    std::vector<std::pair<int, Step>> steps_;  // wait before it in ms, the step
    std::size_t nextStep_ = 0;
};

}  // namespace kelvora
