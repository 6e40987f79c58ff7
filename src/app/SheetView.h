#pragma once
#include "Bitmap.h"

#include <QWidget>

// Paints a core bitmap as it is, without a copy per repaint; the widget takes
// the bitmap's size.
class SheetView : public QWidget {
    Q_OBJECT
public:
    explicit SheetView(const mozek::Bitmap& bitmap, QWidget* parent = nullptr);
    // The bitmap's size or pixels changed.
    void bitmapChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const mozek::Bitmap& bitmap_;
};
