#pragma once

#include <QUrl>

#include <functional>

#include "widgets/SkinnedWindow.h"
#include "widgets/mdlProc.h"

class QLabel;

namespace kelvora {

class LiveButton;

/// The product web site's address when the settings name none.
inline constexpr char kDefaultWebSite[] = "https://kelvora.example/";

/// The about box: a skinned pop-up (opacity 220, 7125 twips wide: the strip right of its
/// picture is see-through) with the program's credits and a link to the product web site.
/// It is not modal, opens centred on the main frame, and goes away as soon as another window
/// becomes active, or with its Close button.
class frm_about : public SkinnedWindow {
    Q_OBJECT
public:
    static constexpr int kOpacity = 220;
    static constexpr int kWidthTwips = 7125;

    /// Opens an address with the desktop's browser; the result is ignored.
    using UrlOpener = std::function<void(const QUrl&)>;
    /// QDesktopServices::openUrl.
    static UrlOpener desktopBrowser();

    frm_about(QWidget* mainFrame, const QUrl& webSite, UrlOpener openUrl);

    /// Creates the about box, shows it without waiting and activates it. It deletes itself
    /// when it closes.
    static frm_about* showAbout(QWidget* mainFrame, const QUrl& webSite,
                                UrlOpener openUrl = desktopBrowser());

    const QUrl& webSite() const { return site; }

    // Decorative pictures, all of which drag the window: the program's name (Image6), its
    // credits (Image2), the free-to-use notice (Image4) and the caution about the curvy
    // shape (Image5).
    QLabel* Image2;
    QLabel* Image4;
    QLabel* Image5;
    QLabel* Image6;
    LiveButton* cmd_close;
    LiveButton* img_web;

protected:
    bool event(QEvent* event) override;

private:
    mdlProc tracker;
    QUrl site;
    UrlOpener opener;
};

}  // namespace kelvora
