/*
 * Runs tasks for worker threads, either at once under a lock or through a post that the worker
 * waits on. SyncCall::run puts the function in a shared Task, posts it and sleeps until it is done
 * or cancelled before its start. The state's mutex guards the flags, so either the start or the
 * cancel comes first.
 */
#include "transport/UiHandOver.h"

#include <exception>
#include <iostream>
#include <utility>

namespace transport
{

void InlineHandOver::post(std::function<void()> task)
{
    // The mutex is recursive, so a task may post another from its own thread without deadlock.
    std::lock_guard lock(m_serial);
    try {
        task();
    } catch (const std::exception& e) {
        std::cerr << "unhandled failure in event handler: " << e.what() << '\n';
    }
}

InlineHandOver& InlineHandOver::instance()
{
    static InlineHandOver handOver;
    return handOver;
}

struct SyncCall::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
};

namespace
{
struct Task {
    std::function<void()> fn;
    bool started = false;
    bool done = false;
};
} // namespace

SyncCall::SyncCall(UiHandOver* ui) : m_ui(ui ? ui : &InlineHandOver::instance()), m_state(std::make_shared<State>()) {}

SyncCall::~SyncCall()
{
    cancel();
}

bool SyncCall::run(std::function<void()> fn)
{
    auto task = std::make_shared<Task>();
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return false;
        task->fn = std::move(fn);
    }
    m_ui->post([state = m_state, task] {
        std::function<void()> fn;
        {
            std::lock_guard lock(state->mutex);
            if (state->cancelled)
                return;
            task->started = true;
            fn = std::move(task->fn);
        }
        // A destructor sets done, so the waiter is released even when fn throws; run() then
        // returns true.
        struct MarkDone {
            State& s;
            Task& t;
            ~MarkDone()
            {
                std::lock_guard lock(s.mutex);
                t.done = true;
                s.changed.notify_all();
            }
        } markDone{*state, *task};
        fn();
    });
    std::unique_lock lock(m_state->mutex);
    // Once fn has started, cancel() no longer ends the wait, so what fn refers to in the caller
    // stays alive.
    m_state->changed.wait(lock, [&] { return task->done || (m_state->cancelled && !task->started); });
    return task->done;
}

void SyncCall::cancel()
{
    std::lock_guard lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->changed.notify_all();
}

} // namespace transport
