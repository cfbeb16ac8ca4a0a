/*
 * Turns SVG pictures into images, found by name in the compiled-in resources or handed over as SVG
 * text. A name becomes a resource path, svgText reads the bytes there, and render draws them at a
 * device pixel ratio. Button pictures are finished at that point, while skins get a further pass
 * that leaves no partly transparent pixel. A failure travels along as empty bytes and then a null
 * image, so callers test for null.
 */
#include "widgets/Artwork.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <cmath>

// The pictures are compiled into the forms library; a static library's resources are linked in
// only when something refers to them. Q_INIT_RESOURCE must be used outside any namespace.
static void initAssets() {
    Q_INIT_RESOURCE(assets);
}

namespace kelvora::artwork {

namespace {

// The static local registers the resources on the first call only; C++ guarantees that even
// concurrent first calls run it once.
void ensureAssets() {
    static const bool registered = [] {
        initAssets();
        return true;
    }();
    (void)registered;
}

QImage render(const QByteArray& svg, qreal devicePixelRatio) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        return {};
    }
    const QSize size = renderer.defaultSize();
    if (size.isEmpty()) {
        return {};
    }
    // Rounding up keeps a fractional edge inside the image: a 75 x 25 picture at ratio 1.5 needs
    // 112.5 x 37.5 and gets 113 x 38 device pixels.
    QImage image(QSize(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                       static_cast<int>(std::ceil(size.height() * devicePixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show wherever the picture paints
    // nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    painter.end();
    // Set only after painting: QPainter scales its coordinates by the image's ratio, and the
    // target rectangle above is already in device pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

}  // namespace

QString resourcePath(const QString& name) {
    return QStringLiteral(":/%1.svg").arg(name);
}

QString words(const QString& name) {
    QXmlStreamReader svg(svgText(name));
    QStringList found;
    while (!svg.atEnd()) {
        if (svg.readNext() == QXmlStreamReader::StartElement && svg.name() == u"text") {
            // This reads up to the closing tag, so nested elements add their words to this entry
            // and are not visited on their own.
            const QString text = svg.readElementText(QXmlStreamReader::IncludeChildElements);
            if (!text.trimmed().isEmpty()) {
                found << text.trimmed();
            }
        }
    }
    return found.join(QLatin1Char(' '));
}

QByteArray svgText(const QString& name) {
    ensureAssets();
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

QStringList names() {
    ensureAssets();
    QStringList found;
    for (const QString& file :
         QDir(QStringLiteral(":/")).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        // Drops the four characters of ".svg", giving the name that resourcePath turns back into
        // the same path.
        found << file.chopped(4);
    }
    return found;
}

QPixmap pictureFromSvg(const QByteArray& svg, qreal devicePixelRatio) {
    const QImage image = render(svg, devicePixelRatio);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QPixmap picture(const QString& name, qreal devicePixelRatio) {
    return pictureFromSvg(svgText(name), devicePixelRatio);
}

QImage skinFromSvg(const QByteArray& svg) {
    // Paint the key areas transparent, so that coverage shows in alpha, then put the key back
    // wherever a shape covers less than half a pixel and make everything else opaque.
    QByteArray keyless = svg;
    // This is a plain text match, so any other spelling of the key is drawn as an ordinary colour
    // and blends at its edges.
    keyless.replace("#ff0080", "none").replace("#FF0080", "none");
    QImage image = render(keyless, 1.0);
    if (image.isNull()) {
        return image;
    }
    // Leaving the premultiplied format gives edge pixels their full colour back. A half covered
    // white pixel is stored as about 128, 128, 128 and would otherwise turn grey once made opaque.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            // Alpha 127 becomes the key; alpha 128 keeps its colour and is raised to 255.
            line[x] = qAlpha(pixel) < 128 ? kColourKey : (pixel | 0xff000000u);
        }
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage skin(const QString& name) {
    return skinFromSvg(svgText(name));
}

QByteArray xmlEscaped(const QString& text) {
    // toHtmlEscaped leaves the apostrophe alone, and that would end a single-quoted attribute.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;")).toUtf8();
}

}  // namespace kelvora::artwork
