/*
 * Paints the row images, button icons and popup picture with QPainter at fixed pixel sizes. The
 * icons go through drawn, which supplies a transparent canvas and a painter to a drawing function;
 * the button pictures then pass through withDisabled for their grey version. The popup picture is
 * opaque and is painted on an image of its own.
 */
#include "platform/Pictures.h"

#include <QPainter>
#include <QPixmap>

#include <functional>

namespace platform
{

namespace pictures
{
namespace
{
// The pixmap's content is undefined until it is filled, so it is cleared first; whatever draw
// leaves untouched stays transparent.
QPixmap drawn(int size, const std::function<void(QPainter&)>& draw)
{
    QPixmap pixmap(size, size);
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
            // This squeezes the grey levels into a pale band: black (0) becomes 128 and white
            // (255) becomes 213. The alpha is kept, so the transparent surroundings and smoothed
            // edges keep their shape.
            const int level = 128 + qGray(c.rgb()) / 3;
            grey.setPixelColor(x, y, QColor(level, level, level, c.alpha()));
        }
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(grey), QIcon::Disabled);
    return icon;
}

// The outline is in the caller's coordinates. The pen and brush stay changed afterwards, so a
// caller that draws more must set its own again.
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
    // A line one unit wide centred on a half coordinate fills exactly one pixel column or row,
    // which keeps the straight edges sharp despite antialiasing.
    p.drawRoundedRect(QRectF(1.5, 4.5, 10, 9), 1.5, 1.5);
    p.setBrush(QColor(170, 210, 255));
    p.drawRect(QRectF(3.5, 6.5, 6, 3));
    // The arrow comes last because it overlaps the body's upper right corner.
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
    // All five places start as a transparent picture rather than a null icon, so 0 to 2 are valid
    // images that show nothing.
    std::vector<QIcon> images(5, QIcon(drawn(16, [](QPainter&) {})));
    images[3] = QIcon(drawn(16, drawTick));
    images[4] = QIcon(drawn(16, drawDevice));
    return images;
}

QIcon withWarning(const QIcon& image)
{
    return QIcon(drawn(16, [&](QPainter& p) {
        p.drawPixmap(0, 0, image.pixmap(16, 16));
        // A yellow triangle with a black "!", edged in white to stand out on any image.
        const QPolygonF triangle({QPointF(10.5, 5.5), QPointF(15.5, 15), QPointF(5.5, 15)});
        // The white outline must come first: its pen reaches 1.1 pixels beyond the triangle's edge
        // and the dark one drawn over it only 0.5, which leaves a white rim of about 0.6.
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolygon(triangle);
        p.setPen(QPen(QColor(60, 40, 0), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(250, 200, 20));
        p.drawPolygon(triangle);
        p.setPen(QPen(Qt::black, 1.4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(10.5, 8.5), QPointF(10.5, 11.8));
        p.drawPoint(QPointF(10.5, 13.6));
    }));
}

QIcon searchButton()
{
    return withDisabled(drawn(20, [](QPainter& p) {
        p.setPen(QPen(QColor(30, 60, 140), 2.2));
        p.setBrush(QColor(200, 225, 255));
        p.drawEllipse(QRectF(2.5, 2.5, 10, 10));
        p.setPen(QPen(QColor(90, 60, 30), 3.2, Qt::SolidLine, Qt::RoundCap));
        // The lens has its centre at 7.5 and a radius of 5, so its rim crosses the diagonal near
        // 11.04; the handle starts just beyond, and its round cap closes the gap.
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
        // Four pins a side, at x = 7, 10, 13 and 16; they end at 9.5 and start at 19.5, the top
        // and bottom edges of the body.
        for (int x = 7; x <= 17; x += 3) {
            p.drawLine(QPointF(x, 7), QPointF(x, 9.5));
            p.drawLine(QPointF(x, 19.5), QPointF(x, 22));
        }
        drawGreenArrow(p, {{12, 1}, {17, 6}, {14, 6}, {14, 14}, {10, 14}, {10, 6}, {7, 6}});
    }));
}

QPixmap cablePlugs()
{
    QImage image(94, 82, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, 0, 82);
    ground.setColorAt(0, QColor(40, 90, 200));
    ground.setColorAt(1, QColor(10, 35, 110));
    // A new QImage is uninitialised; this fill covers every pixel, so no separate clearing is
    // needed.
    p.fillRect(image.rect(), ground);

    // Cables in from both sides, each ending in a plug; the plugs meet in the middle.
    p.setPen(QPen(QColor(225, 235, 250), 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2, 58), QPointF(22, 44));
    p.drawLine(QPointF(92, 30), QPointF(72, 40));
    p.setPen(QPen(QColor(120, 140, 170), 1.2));
    p.setBrush(QColor(235, 240, 250));
    p.drawRoundedRect(QRectF(18, 30, 26, 24), 3, 3); // left plug body
    p.drawRoundedRect(QRectF(54, 28, 22, 26), 3, 3); // right plug body, the socket
    p.setBrush(QColor(200, 215, 240));
    // Drawn after both bodies, the tip covers x = 42 to 56 and so overlaps the left body's edge at
    // 44 and the socket's at 54, which makes the plugs look joined.
    p.drawRect(QRectF(42, 34, 14, 16)); // the left plug's tip inside the socket
    p.setPen(QPen(QColor(230, 190, 70), 1.4));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(45 + 3 * i, 36), QPointF(45 + 3 * i, 41)); // contacts
    p.setPen(QPen(QColor(255, 255, 255, 160), 1.5));
    p.drawLine(QPointF(21, 33), QPointF(40, 33)); // highlights
    p.drawLine(QPointF(57, 31), QPointF(73, 31));
    // Painting is finished before the image is converted.
    p.end();
    return QPixmap::fromImage(image);
}
} // namespace pictures

} // namespace platform
