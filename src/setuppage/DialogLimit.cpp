/*
 * Counts dialogs opened less than 2 seconds after the last reported close; the fourth in such a
 * run is refused, and so is every later one.
 */
#include "setuppage/DialogLimit.h"

namespace setuppage
{

bool DialogLimit::mayOpen(Clock::time_point now)
{
    if (m_stopped)
        return false;
    m_run = m_run > 0 && now - m_lastClosed < kPause ? m_run + 1 : 1;
    m_stopped = m_run > kLongestRun;
    return !m_stopped;
}

void DialogLimit::closed(Clock::time_point now)
{
    m_lastClosed = now;
}

} // namespace setuppage
