#pragma once
#include <QColor>
#include <QPalette>

// The blue of the hints' heading and of the progress text: plain blue on a
// light window, a light blue on a dark one, where plain blue cannot be read.
inline QColor HeadingBlue(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0x8c, 0xbf, 0xff) : QColor(Qt::blue);
}
