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
// Button pictures, each with a normal and a greyed disabled image.
QIcon searchButton();
QIcon updateButton();
// The negotiation popup's picture, 94 x 82: two cable plugs joined, light on a blue ground.
QPixmap cablePlugs();
} // namespace pictures

} // namespace platform
