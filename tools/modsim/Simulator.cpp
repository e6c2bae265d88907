/*
 * Runs a group of modules, one thread per module, and ties their lifetimes to a single stop event.
 * Each thread opens its module, reports the outcome to the waiting start(), and then serves until
 * the event becomes readable. stop() signals that event and joins the threads, which use raw
 * pointers into m_modules and must therefore end before the modules do.
 */
#include "Simulator.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace modsim
{

Simulator::Simulator(std::vector<ModuleConfig> configs, DatagramLog& log)
{
    for (ModuleConfig& config : configs)
        m_modules.push_back(std::make_unique<Module>(std::move(config), log));
    // Never read: once written it stays readable and wakes every module.
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0)
        throw std::runtime_error("cannot create the stop event");
}

Simulator::~Simulator()
{
    stop();
    ::close(m_stopFd);
}

void Simulator::start()
{
    // Shared with the module threads, which outlive this call.
    struct Opening {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t pending = 0;
        std::string failure;
    };
    // The last thread can bring pending to 0 and let start() return before it reaches
    // notify_one(), so every thread holds its own reference to this state.
    auto opening = std::make_shared<Opening>();
    opening->pending = m_modules.size();

    for (auto& module : m_modules) {
        m_threads.emplace_back([opening, m = module.get(), stopFd = m_stopFd] {
            std::string error;
            try {
                m->open();
            } catch (const std::exception& e) {
                error = e.what();
            }
            {
                std::lock_guard lock(opening->mutex);
                // Failures are joined in the order the threads report them: "a" and then "b"
                // become "a; b".
                if (!error.empty())
                    opening->failure += (opening->failure.empty() ? "" : "; ") + error;
                --opening->pending;
            }
            opening->done.notify_one();
            if (error.empty())
                m->serve(stopFd);
        });
    }
    std::unique_lock lock(opening->mutex);
    opening->done.wait(lock, [&] { return opening->pending == 0; });
    if (!opening->failure.empty()) {
        const std::string failure = opening->failure;
        lock.unlock();
        stop();
        throw std::runtime_error(failure);
    }
}

void Simulator::stop()
{
    const std::uint64_t one = 1;
    if (::write(m_stopFd, &one, sizeof one) < 0) {
        // An eventfd write only fails on overflow, far beyond two calls.
    }
    for (std::thread& thread : m_threads)
        thread.join();
    // With the list empty, a second call, such as the destructor's after an explicit stop, joins
    // nothing.
    m_threads.clear();
}

} // namespace modsim
