#pragma once
#include <QColor>
#include <QFont>
#include <QPalette>

// The blue of the hints' heading and of the progress text: plain blue on a
// light window, a light blue on a dark one, where plain blue cannot be read.
inline QColor HeadingBlue(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0x8c, 0xbf, 0xff) : QColor(Qt::blue);
}

// The rounded hand-lettered face of the frame list and the progress text:
// Comic Sans MS where the desktop has it, else its open look-alike Comic Neue
// (a dependency of the package), else the desktop's sans-serif. Without the
// hint, fontconfig answers a missing Comic Sans MS with a calligraphic italic.
inline QFont CasualFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue")});
    font.setStyleHint(QFont::SansSerif);
    return font;
}
