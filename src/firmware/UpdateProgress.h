#pragma once

#include "update/RunServer.h"

#include <functional>
#include <optional>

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
    // How far the file being sent has got; nullopt once its transfer has ended.
    using Source = std::function<std::optional<update::RunServer::Progress>()>;
    // Follows the file now being sent.
    void follow(Source source);
    void stopFollowing();
    // The transfer ended well: the transfer gauge full, the flashing gauge at 0.
    void transferDone();
    // The file of a stage has arrived: the countdown starts over, for the stage's flashing time.
    void startCountdown(int seconds);
    void hideGauges();
    // A run of several modules: the transfer gauge shows the share of them that have ended, the flashing gauge hides.
    void showShare(int ended, int of);
    // Every timer stopped and both gauges hidden: the run is over.
    void stop();

    // The ticks of the timers.
    void showTransferProgress();
    void countdownTick();

    QTimer* transferTimer() const { return m_transferTimer; }
    QTimer* countdownTimer() const { return m_countdown; }
    // The flashing time the countdown counts down, in seconds.
    int countdownSeconds() const { return m_countdownSeconds; }
    int stageTicks() const { return m_stageTicks; }

  private:
    platform::PercentGauge* m_transferGauge;
    platform::PercentGauge* m_flashGauge;
    QTimer* m_transferTimer;
    QTimer* m_countdown;
    int m_countdownSeconds = 0;
    int m_stageTicks = 0;
    Source m_source;
};

} // namespace firmware
