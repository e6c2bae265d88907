/*
 * Keeps a progress value within a range and paints it as a bar with a percentage. The setters
 * restore minimum <= progress <= maximum before they ask for a repaint, and the bar and its text
 * use the same percentDone result.
 */
#include "platform/PercentGauge.h"

#include <QPainter>

#include <algorithm>

namespace platform
{

PercentGauge::PercentGauge(QWidget* parent) : QWidget(parent) {}

// The minimum stops at the current maximum: on 0..100, setMinimum(200) gives 100. To move the
// range upwards, set the maximum first.
void PercentGauge::setMinimum(int value)
{
    m_min = std::min(value, m_max);
    m_progress = std::max(m_progress, m_min);
    update();
}

void PercentGauge::setMaximum(int value)
{
    m_max = std::max(value, m_min);
    m_progress = std::min(m_progress, m_max);
    update();
}

void PercentGauge::setProgress(int value)
{
    m_progress = std::clamp(value, m_min, m_max);
    update();
}

int PercentGauge::percentDone() const
{
    // In 64 bits, neither the widest int range nor the multiplication by 100 can overflow.
    const long long range = static_cast<long long>(m_max) - m_min;
    if (range <= 0)
        return 0;
    return static_cast<int>((static_cast<long long>(m_progress) - m_min) * 100 / range);
}

void PercentGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(frame, backgroundColor);
    const int percent = percentDone();
    QRect bar = frame.adjusted(1, 1, 0, 0);
    bar.setWidth(bar.width() * percent / 100);
    painter.fillRect(bar, fillColor);
    painter.setPen(Qt::black);
    painter.drawRect(frame);

    // The text is drawn twice, clipped to each side of the bar, so it stays readable on both.
    const QString text = QString::number(percent) + QLatin1Char('%');
    painter.setClipRect(bar);
    painter.setPen(backgroundColor);
    painter.drawText(frame, Qt::AlignCenter, text);
    // The bar starts at x = 1: with a width of 25 it covers 1 to 25, so the other side starts at
    // 26.
    painter.setClipRect(frame.adjusted(bar.width() + 1, 0, 0, 0));
    painter.setPen(fillColor);
    painter.drawText(frame, Qt::AlignCenter, text);
}

} // namespace platform
