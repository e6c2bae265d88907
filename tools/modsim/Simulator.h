#pragma once

#include "DatagramLog.h"
#include "Module.h"

#include <memory>
#include <thread>
#include <vector>

namespace modsim
{

// Runs each module on a thread of its own, so that each can sit in its own
// network namespace. Later services of a module (a TFTP fetch, a web page)
// belong on that same thread or on threads it starts, which inherit its namespace.
class Simulator
{
  public:
    Simulator(std::vector<ModuleConfig> configs, DatagramLog& log);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens every module and returns once all of them listen. If one cannot be
    // opened, stops the others and throws its message.
    void start();
    // Wakes every module, waits for their threads to end. Safe to call twice.
    void stop();

    std::size_t size() const { return m_modules.size(); }

  private:
    std::vector<std::unique_ptr<Module>> m_modules;
    std::vector<std::thread> m_threads;
    int m_stopFd = -1;
};

} // namespace modsim
