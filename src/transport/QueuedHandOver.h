#pragma once

#include "transport/UiHandOver.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace transport
{

// A UI thread for programs without a user interface: tasks posted by workers
// queue up and run on whichever thread calls runUntil() (zdv's main thread, a
// test's own), one at a time and in order.
class QueuedHandOver final : public UiHandOver
{
  public:
    void post(std::function<void()> task) override;
    // Runs posted tasks until done() holds or the time runs out; returns done().
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits, without running anything, until a task is queued; false when none came in time.
    bool waitQueued(std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
};

} // namespace transport
