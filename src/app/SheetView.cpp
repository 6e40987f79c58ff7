#include "SheetView.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

SheetView::SheetView(const mozek::Bitmap& bitmap, QWidget* parent) : QWidget(parent), bitmap_(bitmap)
{
    bitmapChanged();
}

void SheetView::bitmapChanged()
{
    const QSize size(bitmap_.width(), bitmap_.height());
    if (this->size() != size)
        setFixedSize(size);
    update();
}

void SheetView::paintEvent(QPaintEvent* event)
{
    if (bitmap_.empty())
        return;
    // Wraps the pixels; nothing is copied.
    const QImage image(reinterpret_cast<const uchar*>(bitmap_.data()), bitmap_.width(), bitmap_.height(),
                       qsizetype(bitmap_.width()) * 4, QImage::Format_ARGB32);
    QPainter painter(this);
    const QRect r = event->rect().intersected(image.rect());
    painter.drawImage(r.topLeft(), image, r);
}
