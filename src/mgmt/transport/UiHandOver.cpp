/*
 * Runs a function through a UiHandOver and waits for it, with a way to give up. run() posts a task
 * and blocks on its generation until the task is done, or is cancelled before it started. cancel()
 * retires the current generation and puts a new one in place, so later calls work again. With no
 * UiHandOver given, InlineHandOver runs the task at once on the calling thread.
 */
#include "UiHandOver.h"

#include <exception>
#include <iostream>
#include <utility>

void InlineHandOver::post(std::function<void()> task)
{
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

// Tasks posted between two cancel() calls share a generation; cancelling marks it
// dead, and a new generation serves the calls that follow.
struct SyncCall::Generation {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
};

namespace {
struct Task {
    std::function<void()> fn;
    bool started = false;
    bool done = false;
};
} // namespace

SyncCall::SyncCall(UiHandOver* ui)
    : m_ui(ui ? ui : &InlineHandOver::instance()), m_generation(std::make_shared<Generation>())
{
}

SyncCall::~SyncCall()
{
    cancel();
}

bool SyncCall::run(std::function<void()> fn)
{
    std::shared_ptr<Generation> generation;
    {
        std::lock_guard lock(m_mutex);
        generation = m_generation;
    }
    auto task = std::make_shared<Task>();
    {
        std::lock_guard lock(generation->mutex);
        // cancel() may have come in since the pointer was copied.
        if (generation->cancelled)
            return false;
        task->fn = std::move(fn);
    }
    m_ui->post([generation, task] {
        std::function<void()> fn;
        {
            std::lock_guard lock(generation->mutex);
            // run() may have returned by now, and what fn captured by reference may be gone.
            if (generation->cancelled)
                return;
            task->started = true;
            fn = std::move(task->fn);
        }
        // Marks the task done even when fn throws; otherwise run() would wait for ever.
        struct MarkDone {
            Generation& g;
            Task& t;
            ~MarkDone()
            {
                std::lock_guard lock(g.mutex);
                t.done = true;
                g.changed.notify_all();
            }
        } markDone{*generation, *task};
        // Called with the mutex free, so cancel() does not block on a running task.
        fn();
    });
    std::unique_lock lock(generation->mutex);
    // A started task is waited for even after cancel(), because it may still use the caller's
    // variables.
    generation->changed.wait(lock, [&] { return task->done || (generation->cancelled && !task->started); });
    return task->done;
}

void SyncCall::cancel()
{
    std::shared_ptr<Generation> old;
    {
        std::lock_guard lock(m_mutex);
        old = std::exchange(m_generation, std::make_shared<Generation>());
    }
    std::lock_guard lock(old->mutex);
    old->cancelled = true;
    old->changed.notify_all();
}
