#pragma once

#include "ChildProcess.h"

#include <chrono>
#include <string>
#include <vector>

// A modsim process with its standard output on a pipe, ended by SIGTERM.
class ModsimProcess
{
  public:
    ModsimProcess(const std::string& program, const std::vector<std::string>& args);
    ~ModsimProcess();
    ModsimProcess(const ModsimProcess&) = delete;
    ModsimProcess& operator=(const ModsimProcess&) = delete;

    // Reads the output until it holds text (true), ends or the limit passes.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Sends SIGTERM and returns the exit status (-1 when it did not exit normally,
    // or was still running ten seconds later and had to be killed).
    int stop();

    const std::string& output() const { return m_output; }

  private:
    ChildProcess m_process;
    std::string m_output;
};
