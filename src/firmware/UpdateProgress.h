#pragma once

#include "firmware/FirmwareStages.h"
#include "transport/Stream.h"

#include <array>
#include <cstddef>
#include <cstdint>

class QObject;
class QTimer;

namespace platform
{
class PercentGauge;
} // namespace platform

namespace firmware
{

// The two gauges of an update run. The transfer gauge shows how far the file
// being sent has got, refreshed twice a second while files are served; the
// flashing gauge counts a stage's expected flashing time down in one-second
// ticks once its file has arrived.
class UpdateProgress
{
  public:
    // The timers belong to timerOwner and are connected in its thread.
    UpdateProgress(platform::PercentGauge* transferGauge, platform::PercentGauge* flashGauge, QObject* timerOwner);

    // Both gauges back to 0.
    void reset();
    // A request arrived: the transfer gauge shows, at 0, and starts following.
    void showTransfer();
    // Follows the file now being served; its position outlives the stream.
    void follow(transport::Stream& served);
    void keepFollowing();
    void stopFollowing();
    // The transfer ended well: the transfer gauge full, the flashing gauge at 0.
    void transferDone();
    // The file of a stage has arrived: its countdown runs, and only its.
    void startCountdown(std::size_t stage);
    void hideGauges();
    // Every timer stopped and both gauges hidden: the run is over.
    void stop();

    // The ticks of the timers.
    void showTransferProgress();
    void countdownTick(std::size_t stage);

    QTimer* transferTimer() const { return m_transferTimer; }
    QTimer* countdownTimer(std::size_t stage) const { return m_countdowns.at(stage); }
    int stageTicks() const { return m_stageTicks; }
    std::int64_t servedSize() const { return m_servedSize; }

  private:
    platform::PercentGauge* m_transferGauge;
    platform::PercentGauge* m_flashGauge;
    QTimer* m_transferTimer;
    std::array<QTimer*, kFirmwareStages.size()> m_countdowns;
    int m_stageTicks = 0;
    // The server frees the served stream itself when its transfer ends; this copy
    // of its position outlives it.
    transport::Stream::SharedPosition m_servedPosition;
    std::int64_t m_servedSize = 0;
};

} // namespace firmware
