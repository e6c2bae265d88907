/*
 * Keeps a progress value within a range and paints it as a bar with a percentage. The setters hold
 * minimum <= progress <= maximum, then request a repaint. Painting takes both the bar's length and
 * its text from PercentDone.
 */
#include "TCGauge.h"

#include <QPainter>

#include <algorithm>

TCGauge::TCGauge(QWidget* parent) : QWidget(parent) {}

void TCGauge::SetMinValue(int value)
{
    // A minimum above the maximum is cut to it, so going from 0..100 to 200..300 needs SetMaxValue
    // first; otherwise the minimum stops at 100.
    m_min = std::min(value, m_max);
    m_progress = std::max(m_progress, m_min);
    update();
}

void TCGauge::SetMaxValue(int value)
{
    m_max = std::max(value, m_min);
    m_progress = std::min(m_progress, m_max);
    update();
}

void TCGauge::SetProgress(int value)
{
    m_progress = std::clamp(value, m_min, m_max);
    update();
}

int TCGauge::PercentDone() const
{
    // Widened before subtracting, as a wide range or the product with 100 can overflow int.
    const long long range = static_cast<long long>(m_max) - m_min;
    if (range <= 0)
        return 0;
    return static_cast<int>((static_cast<long long>(m_progress) - m_min) * 100 / range);
}

void TCGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(frame, BackColor);
    const int percent = PercentDone();
    QRect bar = frame.adjusted(1, 1, 0, 0);
    bar.setWidth(bar.width() * percent / 100);
    painter.fillRect(bar, ForeColor);
    painter.setPen(Qt::black);
    painter.drawRect(frame);

    // The text is drawn twice, clipped to each side of the bar, so it stays readable on both.
    const QString text = QString::number(percent) + QLatin1Char('%');
    painter.setClipRect(bar);
    painter.setPen(BackColor);
    painter.drawText(frame, Qt::AlignCenter, text);
    // The bar starts at x = 1, so the part it leaves free begins at its width plus one.
    painter.setClipRect(frame.adjusted(bar.width() + 1, 0, 0, 0));
    painter.setPen(ForeColor);
    painter.drawText(frame, Qt::AlignCenter, text);
}
