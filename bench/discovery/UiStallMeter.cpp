/*
 * Keeps the widest gap between timer beats since the last restart.
 */
#include "UiStallMeter.h"

#include <algorithm>

UiStallMeter::UiStallMeter()
{
    m_heartbeat.setTimerType(Qt::PreciseTimer);
    m_heartbeat.setInterval(1);
    m_heartbeat.callOnTimeout([this] { beat(); });
    m_heartbeat.start();
    restart();
}

void UiStallMeter::restart()
{
    m_clock.start();
    m_lastBeat = 0;
    m_longest = 0;
}

void UiStallMeter::beat()
{
    const qint64 now = m_clock.elapsed();
    // Beats at 3, 4 and 54 ms leave 50, known only once the late beat runs.
    m_longest = std::max(m_longest, now - m_lastBeat);
    m_lastBeat = now;
}
