#pragma once

#include <chrono>
#include <string>
#include <vector>

// zdv run as a user runs it, in the host namespace of a virtual LAN
// (`ip netns exec`), its standard output and error collected apart.
class ZdvProcess
{
  public:
    // prefix: what goes before zdv on the command line (setpriv to drop root, ...).
    ZdvProcess(const std::string& hostNamespace, const std::vector<std::string>& args,
               const std::vector<std::string>& prefix = {});
    ~ZdvProcess();
    ZdvProcess(const ZdvProcess&) = delete;
    ZdvProcess& operator=(const ZdvProcess&) = delete;

    // Reads the output until standard error holds text (true), or the limit passes.
    bool waitForError(const std::string& text, std::chrono::milliseconds limit);
    void signal(int number);
    // Waits for the end (killing it after the limit) and returns the exit status, -1 when killed.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(120));

    // The zdv process (ip netns exec runs zdv in its own place).
    int pid() const { return m_pid; }
    const std::string& out() const { return m_out; }
    const std::string& err() const { return m_err; }

  private:
    // Takes in what the pipes hold, waiting up to timeoutMs; false once both are closed.
    bool readPipes(int timeoutMs);

    int m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
};

// Runs zdv to its end; its exit status, output and error.
struct ZdvResult {
    int status;
    std::string out;
    std::string err;
};
ZdvResult runZdv(const std::string& hostNamespace, const std::vector<std::string>& args,
                 const std::vector<std::string>& prefix = {});
