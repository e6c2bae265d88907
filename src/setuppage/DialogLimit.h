#pragma once

#include <chrono>

namespace setuppage
{

// How many script dialogs (alert, confirm, prompt) a page may raise. Dialogs
// that follow each other closely form a run: one raised less than a pause after
// the previous one closed continues it. A page whose run grows too long is
// stopped: it raises no more dialogs.
class DialogLimit
{
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kLongestRun = 3;
    static constexpr auto kPause = std::chrono::seconds(2);

    // Whether a dialog may open now; counts it when it may.
    bool mayOpen(Clock::time_point now);
    void closed(Clock::time_point now);
    // No more dialogs, from now on.
    void stop() { m_stopped = true; }
    bool stopped() const { return m_stopped; }

  private:
    int m_run = 0;
    Clock::time_point m_lastClosed;
    bool m_stopped = false;
};

} // namespace setuppage
