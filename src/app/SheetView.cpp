#include "SheetView.h"

#include <QImage>
#include <QPixmap>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

SheetView::SheetView(const mozek::Bitmap& bitmap, QWidget* parent) : QWidget(parent), bitmap_(bitmap)
{
    bitmapChanged();
}

void SheetView::bitmapChanged()
{
    const QSize size(bitmap_.width() * zoom_, bitmap_.height() * zoom_);
    if (this->size() != size)
        setFixedSize(size);
    update();
}

void SheetView::setZoom(int zoom)
{
    zoom_ = qMax(zoom, 1);
    bitmapChanged();
}

QPoint SheetView::setZoomKeeping(int zoom, QPoint at)
{
    const int old = zoom_;
    setZoom(zoom);
    // The middle of the view pixel stays the middle of that bitmap pixel's square.
    auto keep = [&](int v) { return int(std::floor((v + 0.5) * zoom_ / old)); };
    return QPoint(keep(at.x()), keep(at.y()));
}

namespace {

// Squares of 8 screen pixels in two light greys, as painting programs show
// transparency.
const QBrush& Checkerboard()
{
    static const QBrush brush = [] {
        QPixmap tile(16, 16);
        tile.fill(QColor(0xFF, 0xFF, 0xFF));
        QPainter p(&tile);
        p.fillRect(0, 0, 8, 8, QColor(0xCC, 0xCC, 0xCC));
        p.fillRect(8, 8, 8, 8, QColor(0xCC, 0xCC, 0xCC));
        return QBrush(tile);
    }();
    return brush;
}

} // namespace

void SheetView::paintEvent(QPaintEvent* event)
{
    if (bitmap_.empty())
        return;
    // Wraps the pixels; nothing is copied.
    const QImage image(reinterpret_cast<const uchar*>(bitmap_.data()), bitmap_.width(), bitmap_.height(),
                       qsizetype(bitmap_.width()) * 4, QImage::Format_ARGB32);
    QPainter painter(this);
    const QRect exposed = event->rect();
    const QRect r = QRect(QPoint(exposed.left() / zoom_, exposed.top() / zoom_),
                          QPoint(exposed.right() / zoom_, exposed.bottom() / zoom_))
                        .intersected(image.rect());
    // Transparent pixels show a checkerboard through them; opaque ones, and the
    // white of empty cells, cover it.
    painter.fillRect(QRect(r.topLeft() * zoom_, r.size() * zoom_), Checkerboard());
    // Without smoothing a scaled image is drawn nearest-pixel, so every pixel stays sharp.
    painter.scale(zoom_, zoom_);
    painter.drawImage(r.topLeft(), image, r);
    const mozek::OutlineMask* o = outlines_;
    if (!o || o->empty() || o->width() != bitmap_.width() || o->height() != bitmap_.height() || r.isEmpty())
        return;
    // Over what the view shows (the pixels over the checkerboard), not mixed
    // with the pixels: a line of black and white shows on anything.
    QImage over(r.size(), QImage::Format_ARGB32);
    over.fill(Qt::transparent);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(over.scanLine(y - r.top()));
        for (int x = r.left(); x <= r.right(); ++x)
            if (o->at(x, y))
                line[x - r.left()] = mozek::OutlineMask::IsDark(x, y) ? 0xFF000000u : 0xFFFFFFFFu;
    }
    painter.drawImage(r.topLeft(), over);
}

QPoint SheetView::pixelAt(QPointF at) const
{
    // Floor, not truncation: a drag can run left of or above the widget.
    const QPointF p = at / zoom_;
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

QPoint SheetView::toPixel(const QMouseEvent* event)
{
    lastPointer_ = event->position();
    return pixelAt(lastPointer_);
}

void SheetView::mousePressEvent(QMouseEvent* event)
{
    emit mousePressed(toPixel(event), event->button());
}

void SheetView::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(toPixel(event), event->buttons());
}

void SheetView::mouseReleaseEvent(QMouseEvent* event)
{
    emit mouseReleased(toPixel(event), event->button());
}
