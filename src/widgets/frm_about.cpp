/*
 * Builds the about box on top of SkinnedWindow and ties its life to being the active window. The
 * constructor applies the skin, places the children and centres the result; showAbout then shows
 * and activates it. Losing activation or pressing Close ends in close(), which deletes a box made
 * by showAbout.
 */
#include "widgets/frm_about.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>

#include "widgets/Artwork.h"
#include "widgets/LiveButton.h"

namespace kelvora {

namespace {

// The address is escaped before it replaces the placeholder, because a bare & or < in it would
// make the SVG malformed.
QPixmap webPicture(const QString& name, const QUrl& site, qreal devicePixelRatio) {
    QByteArray svg = artwork::svgText(name);
    svg.replace("@ADDRESS@", artwork::xmlEscaped(site.toDisplayString()));
    return artwork::pictureFromSvg(svg, devicePixelRatio);
}

}  // namespace

frm_about::UrlOpener frm_about::desktopBrowser() {
    return [](const QUrl& address) { QDesktopServices::openUrl(address); };
}

frm_about::frm_about(QWidget* mainFrame, const QUrl& webSite, UrlOpener openUrl)
    : SkinnedWindow(mainFrame), site(webSite), opener(std::move(openUrl)) {
    setWindowTitle(tr("About Kelvora!"));
    // 7125 / 15 makes the window at least 475 pixels wide.
    applySkin(artwork::skin(QStringLiteral("about_background")), kOpacity,
              kWidthTwips / kTwipsPerPixel);

    const qreal ratio = devicePixelRatioF();
    // The Close button comes first so that it, not the link, holds the focus when the box
    // opens.
    cmd_close = addCloseButton(&tracker, 236, 282);

    Image6 = addDecoration(QStringLiteral("about_title"), 40, 26);
    Image2 = addDecoration(QStringLiteral("about_credits"), 40, 88);
    Image4 = addDecoration(QStringLiteral("about_free"), 40, 154);
    Image5 = addDecoration(QStringLiteral("about_caution"), 40, 250);

    img_web = new LiveButton(&tracker, this);
    img_web->setBackColor(Qt::transparent);
    img_web->setPicture(webPicture(QStringLiteral("about_web"), site, ratio));
    img_web->setPictureOver(webPicture(QStringLiteral("about_web_over"), site, ratio));
    img_web->move(40, 202);
    img_web->setToolTip(site.toDisplayString());
    img_web->setAccessibleName(tr("Visit the Kelvora! web site: %1").arg(site.toDisplayString()));
    connect(img_web, &LiveButton::Click, this, [this] {
        // Calling an empty std::function would throw, so without an opener a click does nothing.
        if (opener) {
            opener(site);
        }
    });

    for (QWidget* source : {static_cast<QWidget*>(Image2), static_cast<QWidget*>(Image4),
                            static_cast<QWidget*>(Image5), static_cast<QWidget*>(Image6)}) {
        addDragSource(source);
    }
    centreOnMainFrame();
}

frm_about* frm_about::showAbout(QWidget* mainFrame, const QUrl& webSite, UrlOpener openUrl) {
    auto* about = new frm_about(mainFrame, webSite, std::move(openUrl));
    // The pointer returned to the caller is valid only until the box closes.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
    about->raise();
    about->activateWindow();
    return about;
}

bool frm_about::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate) {
        // The about box lives only while it is the active window.
        close();
    }
    // With WA_DeleteOnClose, close() defers the deletion to the event loop, so the object still
    // exists for this call. The box also closes when a click on the link brings the browser to the
    // front.
    return SkinnedWindow::event(event);
}

}  // namespace kelvora
