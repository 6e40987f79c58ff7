/*
 * Draws tool button pictures on demand, at exactly the pixel size asked for. ToolIcon decides
 * between the theme's picture and the built-in one and hands the choice to an icon engine; the
 * engine draws the normal look, greys or lightens it for the mode and keeps the result in Qt's
 * application-wide pixmap cache.
 */
#include "ToolIcons.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace {

// Faint grey: a used-up button must never look like one that works.
void Disable(QImage& image)
{
    // Expects straight, not premultiplied, ARGB as draw() returns it. Alpha drops to two fifths:
    // an opaque 255 becomes 102, while a transparent 0 stays 0.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 2 / 5);
        }
    }
}

// A third of the way to white, on light and dark palettes alike.
void Lighten(QImage& image)
{
    // Each channel moves a third of its distance to 255, so it cannot overflow: 0 becomes 85, 255
    // stays 255.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            auto up = [](int v) { return v + (255 - v) / 3; };
            line[x] = qRgba(up(qRed(c)), up(qGreen(c)), up(qBlue(c)), qAlpha(c));
        }
    }
}

class ToolIconEngine final : public QIconEngine {
public:
    ToolIconEngine(const QIcon& theme, const QString& picture) : theme_(theme), picture_(picture) {}

    QIconEngine* clone() const override { return new ToolIconEngine(theme_, picture_); }
    QString key() const override { return QStringLiteral("mozek-tool"); }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // On a screen of ratio 1.5 a 24 x 24 rectangle asks for 36 x 36 pixels; setting the ratio
        // on the pixmap makes it cover 24 x 24 again.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        pm.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), pm);
    }

    // `size` is in device pixels: the picture is drawn afresh at every scale.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        if (size.isEmpty())
            return {};
        // The key holds whatever changes the picture; the theme's name is part of it so that a
        // switch of themes does not bring back old drawings. The on/off state is left out because
        // it alters nothing.
        const QString cacheKey = QStringLiteral("mozek-tool/%1/%2/%3x%4/%5")
                                     .arg(theme_.isNull() ? picture_ : theme_.name())
                                     .arg(int(mode))
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(theme_.isNull() ? QString() : QIcon::themeName());
        QPixmap pm;
        if (QPixmapCache::find(cacheKey, &pm))
            return pm;
        QImage image = draw(size);
        if (mode == QIcon::Disabled)
            Disable(image);
        else if (mode == QIcon::Active)
            Lighten(image);
        pm = QPixmap::fromImage(image);
        QPixmapCache::insert(cacheKey, pm);
        return pm;
    }

private:
    // The normal look, centred in a transparent square of `size`.
    QImage draw(const QSize& size) const
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const int side = qMin(size.width(), size.height());
        const QRect square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
        QPainter painter(&image);
        if (!theme_.isNull()) {
            // A theme may give a smaller pixmap than asked for; it is centred, not stretched.
            const QPixmap themed = theme_.pixmap(square.size(), 1.0);
            painter.drawPixmap(square.topLeft() + QPoint((side - themed.width()) / 2, (side - themed.height()) / 2),
                               themed);
        } else {
            QSvgRenderer(picture_).render(&painter, square);
        }
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    QIcon theme_;
    QString picture_;
};

} // namespace

QIcon ToolIcon(const QString& themeName, const QString& picture)
{
    const QIcon theme =
        !themeName.isEmpty() && QIcon::hasThemeIcon(themeName) ? QIcon::fromTheme(themeName) : QIcon();
    // QIcon takes ownership of the engine.
    return QIcon(new ToolIconEngine(theme, QStringLiteral(":/icons/%1.svg").arg(picture)));
}
