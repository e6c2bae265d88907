/*
 * Paints the program's small icons in code, so no image files are needed. Each picture is a
 * function that draws on a transparent square; button icons also get a grey copy for the disabled
 * state, while row images have only the normal one.
 */
#include "Pictures.h"

#include <QPainter>
#include <QPixmap>

#include <functional>

namespace Pictures {
namespace {
QPixmap drawn(int size, const std::function<void(QPainter&)>& draw)
{
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return pixmap;
}

// Normal and disabled images; the disabled one is the normal one in grey.
QIcon withDisabled(const QPixmap& normal)
{
    QImage grey = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            const QColor c = grey.pixelColor(x, y);
            // Squeezes brightness into a pale range: black gives 128 and white 128 + 255 / 3 =
            // 213. The arrow's green has a grey value of 118 and becomes 167. Alpha is kept, so
            // the outline stays smooth.
            const int level = 128 + qGray(c.rgb()) / 3;
            grey.setPixelColor(x, y, QColor(level, level, level, c.alpha()));
        }
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(grey), QIcon::Disabled);
    return icon;
}

void drawGreenArrow(QPainter& p, const QPolygonF& outline)
{
    p.setPen(QPen(QColor(0, 100, 0), 0.8));
    p.setBrush(QColor(40, 190, 60));
    p.drawPolygon(outline);
}

void drawDevice(QPainter& p)
{
    p.setPen(QPen(QColor(20, 40, 120), 1));
    p.setBrush(QColor(40, 90, 210));
    // Coordinates ending in .5 put a pen of width 1 on whole pixels, which keeps straight edges
    // sharp.
    p.drawRoundedRect(QRectF(1.5, 4.5, 10, 9), 1.5, 1.5);
    p.setBrush(QColor(170, 210, 255));
    p.drawRect(QRectF(3.5, 6.5, 6, 3));
    // Drawn last, so that the arrow lies over the device's upper right corner.
    drawGreenArrow(p, {{10, 1}, {15, 4.5}, {10, 8}, {10, 6}, {7, 6}, {7, 3}, {10, 3}});
}

void drawTick(QPainter& p)
{
    p.setPen(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6, 12.5), QPointF(13.5, 3.5)}));
}
} // namespace

std::vector<QIcon> rowImages()
{
    // The position in the vector is the image number: 0 to 2 stay blank, 3 is the tick and 4 the
    // device.
    std::vector<QIcon> images(5, QIcon(drawn(16, [](QPainter&) {})));
    images[3] = QIcon(drawn(16, drawTick));
    images[4] = QIcon(drawn(16, drawDevice));
    return images;
}

QIcon searchButton()
{
    return withDisabled(drawn(20, [](QPainter& p) {
        p.setPen(QPen(QColor(30, 60, 140), 2.2));
        p.setBrush(QColor(200, 225, 255));
        p.drawEllipse(QRectF(2.5, 2.5, 10, 10));
        p.setPen(QPen(QColor(90, 60, 30), 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11.5, 11.5), QPointF(17.5, 17.5));
    }));
}

QIcon updateButton()
{
    return withDisabled(drawn(24, [](QPainter& p) {
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(QColor(60, 60, 70));
        p.drawRect(QRectF(5.5, 9.5, 13, 10));
        p.setPen(QPen(QColor(200, 170, 60), 1.2));
        // x takes 7, 10, 13 and 16, which gives four legs above the body and four below, each
        // touching its edge.
        for (int x = 7; x <= 17; x += 3) {
            p.drawLine(QPointF(x, 7), QPointF(x, 9.5));
            p.drawLine(QPointF(x, 19.5), QPointF(x, 22));
        }
        drawGreenArrow(p, {{12, 1}, {17, 6}, {14, 6}, {14, 14}, {10, 14}, {10, 6}, {7, 6}});
    }));
}
} // namespace Pictures
