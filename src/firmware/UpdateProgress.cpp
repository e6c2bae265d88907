/*
 * Two timers feed two gauges: one polls m_source for the bytes sent, the other counts m_stageTicks
 * towards m_countdownSeconds. Both are created stopped; showTransfer and startCountdown switch
 * them on, and stop ends both. The source stays set after a transfer, so it has to return nullopt
 * itself once there is nothing left to follow.
 */
#include "firmware/UpdateProgress.h"

#include "platform/ErrorBox.h"
#include "platform/PercentGauge.h"

#include <QTimer>

#include <cstdint>

namespace firmware
{

namespace
{
QTimer* stoppedTimer(QObject* owner, int interval)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(interval);
    return timer;
}

// Switching on a timer that already runs leaves it on its own beat: it does not start over.
void switchOn(QTimer* timer)
{
    // Starting a running QTimer begins its interval anew, so calls less than 500 ms apart would
    // keep putting the tick off.
    if (!timer->isActive())
        timer->start();
}
} // namespace

UpdateProgress::UpdateProgress(platform::PercentGauge* transferGauge, platform::PercentGauge* flashGauge,
                               QObject* timerOwner)
    : m_transferGauge(transferGauge), m_flashGauge(flashGauge), m_transferTimer(stoppedTimer(timerOwner, 500)),
      m_countdown(stoppedTimer(timerOwner, 1000))
{
    using platform::error_box::guarded;
    m_transferTimer->setObjectName(QStringLiteral("transferTimer"));
    // The callbacks hold this object's address but the timers belong to timerOwner, so this object
    // must stay in place for as long as they can fire.
    QObject::connect(m_transferTimer, &QTimer::timeout, timerOwner, guarded([this] { showTransferProgress(); }));
    m_countdown->setObjectName(QStringLiteral("countdownTimer"));
    QObject::connect(m_countdown, &QTimer::timeout, timerOwner, guarded([this] { countdownTick(); }));
}

void UpdateProgress::reset()
{
    m_transferGauge->setProgress(0);
    m_flashGauge->setProgress(0);
}

void UpdateProgress::showTransfer()
{
    m_transferGauge->show();
    switchOn(m_transferTimer);
    m_transferGauge->setProgress(0);
}

void UpdateProgress::follow(Source source)
{
    m_source = std::move(source);
}

void UpdateProgress::stopFollowing()
{
    m_transferTimer->stop();
}

void UpdateProgress::transferDone()
{
    m_transferTimer->stop();
    m_transferGauge->setProgress(100);
    m_flashGauge->setProgress(0);
}

void UpdateProgress::startCountdown(int seconds)
{
    m_countdownSeconds = seconds;
    m_stageTicks = 0;
    m_flashGauge->show();
    m_flashGauge->setProgress(0);
    // Restarts the interval even while an earlier stage is counting, so the first tick comes a
    // full second from now.
    m_countdown->start();
}

void UpdateProgress::hideGauges()
{
    m_transferGauge->hide();
    m_flashGauge->hide();
}

void UpdateProgress::showShare(int ended, int of)
{
    m_flashGauge->hide();
    m_transferGauge->show();
    // Whole percent, rounded down: 2 of 3 gives 66. A total of zero shows 0 instead of dividing by
    // it.
    m_transferGauge->setProgress(of > 0 ? ended * 100 / of : 0);
}

void UpdateProgress::stop()
{
    m_transferTimer->stop();
    m_countdown->stop();
    hideGauges();
}

void UpdateProgress::showTransferProgress()
{
    // Between the transfer's end and its completion here, the gauge holds where it got to.
    const auto progress = m_source ? m_source() : std::nullopt;
    // An empty file has no percentage, and its size would be the divisor below.
    if (!progress || progress->size == 0)
        return;
    m_transferGauge->setProgress(static_cast<int>(progress->bytes * 100 / progress->size));
}

void UpdateProgress::countdownTick()
{
    // The counter goes on past the maximum; the gauge holds full.
    ++m_stageTicks;
    // startCountdown only stores the seconds; the gauge takes them as its maximum here. With 90
    // seconds, tick 45 stands at half.
    m_flashGauge->setMaximum(m_countdownSeconds);
    m_flashGauge->setProgress(m_stageTicks);
}

} // namespace firmware
