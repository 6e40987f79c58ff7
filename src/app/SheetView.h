#pragma once
#include "image/Bitmap.h"
#include "image/OutlineMask.h"

#include <QWidget>

// Paints a core bitmap as it is, without a copy per repaint, each pixel as a
// square of zoom x zoom; the widget takes the bitmap's size times the zoom.
// Pointer events are reported in bitmap pixels.
class SheetView : public QWidget {
    Q_OBJECT
public:
    explicit SheetView(const mozek::Bitmap& bitmap, QWidget* parent = nullptr);
    // The bitmap's size or pixels changed.
    void bitmapChanged();
    // Outlines painted over the bitmap where they are of its size, dark and
    // light in turn, so that they show on any pixels.
    void setOutlines(const mozek::OutlineMask* outlines) { outlines_ = outlines; }
    void setZoom(int zoom);
    int zoom() const { return zoom_; }
    // Sets the zoom and returns where the bitmap point shown at `at` (a point of
    // this view) now lies, so that the caller can scroll it back under the pointer.
    QPoint setZoomKeeping(int zoom, QPoint at);
    // The bitmap pixel at a point of this view.
    QPoint pixelAt(QPointF at) const;
    // Where the last pointer event of this view was, in its own coordinates.
    QPointF lastPointer() const { return lastPointer_; }

signals:
    void mousePressed(QPoint pixel, Qt::MouseButton button);
    void mouseMoved(QPoint pixel, Qt::MouseButtons buttons);
    void mouseReleased(QPoint pixel, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint toPixel(const QMouseEvent* event);

    const mozek::Bitmap& bitmap_;
    const mozek::OutlineMask* outlines_ = nullptr;
    int zoom_ = 1;
    QPointF lastPointer_;
};
