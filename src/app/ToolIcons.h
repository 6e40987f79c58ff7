#pragma once
#include <QIcon>
#include <QString>

// A tool button's picture: the desktop icon theme's picture of the standard
// name `themeName` where the theme has one, else the program's own drawing
// named `picture` (the resource ":/icons/PICTURE.svg"); an empty name always
// takes the program's own. A disabled button shows it grey and faint; the pointed-at
// button (the hot look) a lighter version of it. Sharp at any display scale.
QIcon ToolIcon(const QString& themeName, const QString& picture);
