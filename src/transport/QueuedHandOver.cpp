/*
 * Passes tasks from posting threads to the thread inside runUntil() through a queue guarded by one
 * mutex.
 */
#include "transport/QueuedHandOver.h"

namespace transport
{

void QueuedHandOver::post(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_posted.notify_one();
}

bool QueuedHandOver::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            // When the wait times out, done() is asked once more, as it may have turned true
            // meanwhile.
            if (!m_posted.wait_until(lock, deadline, [&] { return !m_tasks.empty(); }))
                return done();
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs with the mutex released, so the task may itself call post() without deadlock.
        task();
    }
    return true;
}

bool QueuedHandOver::waitQueued(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_posted.wait_for(lock, limit, [&] { return !m_tasks.empty(); });
}

} // namespace transport
