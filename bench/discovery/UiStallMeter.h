#pragma once

#include <QElapsedTimer>
#include <QTimer>

// How long the UI thread went without serving its event loop: a heartbeat timer
// that should fire every millisecond, and the longest gap between two beats.
class UiStallMeter
{
  public:
    UiStallMeter();
    // Starts a new measurement.
    void restart();
    qint64 longestStallMs() const { return m_longest; }

  private:
    void beat();

    QTimer m_heartbeat;
    QElapsedTimer m_clock;
    qint64 m_lastBeat = 0;
    qint64 m_longest = 0;
};
