#pragma once

#include <QIcon>
#include <QPixmap>

#include <vector>

namespace platform
{

// The window's pictures, drawn in code so the program needs no image files.
namespace pictures
{
// The five 16 x 16 row images: 4 is a device (blue body, green arrow), 3 a black tick.
std::vector<QIcon> rowImages();
// A row image with a warning sign over its lower right corner: the row's module
// conflicts with another, or with its adapter's subnet.
QIcon withWarning(const QIcon& image);
// Button pictures, each with a normal and a greyed disabled image.
QIcon searchButton();
QIcon updateButton();
// The negotiation popup's picture, 94 x 82: two cable plugs joined, light on a blue ground.
QPixmap cablePlugs();
} // namespace pictures

} // namespace platform
