#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// How a child process ended.
struct ChildExit {
    int status = -1; // its exit status, or -1 when a signal ended it
    int signal = 0;  // the signal that ended it, or 0 when it exited
};

// A program run as a child of this process, owned by this object: it is
// never left running or unreaped when the object goes. The program gets argv
// word for word, with no shell in between, so no argument (a file name, an
// address from the network) can change what runs. Standard input is
// /dev/null, and the child starts with no signal blocked or ignored, whatever
// the calling thread has. It inherits the calling thread's network namespace.
class ChildProcess
{
  public:
    enum class Output {
        Inherited, // standard output and error are this process's own
        Discarded, // both go to /dev/null
        Captured,  // standard output comes back through readOutput(); error stays this process's own
    };

    // Starts argv[0] (looked up on PATH unless it holds a slash). Throws
    // std::system_error ("cannot start NAME: reason") when it cannot.
    explicit ChildProcess(const std::vector<std::string>& argv, Output output = Output::Inherited);
    // The same with standard output and error written to outputPath, which is created or emptied.
    ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath);
    // Kills (SIGKILL) and reaps the child if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until the child ends, limit passes or stopFd (when >= 0) turns
    // readable. Returns how it ended, or nothing while it still runs.
    std::optional<ChildExit> wait(std::chrono::milliseconds limit, int stopFd = -1);
    // Asks the child to end (SIGTERM); wait() then tells when it has.
    void terminate();
    // Ends the child at once (SIGKILL) unless it has ended already, and reaps it.
    ChildExit kill();

    // With Output::Captured: what the child has written since the last call,
    // after waiting up to limit for something. Empty after the limit or once
    // the child's output has ended.
    std::string readOutput(std::chrono::milliseconds limit);

  private:
    ChildProcess(const std::vector<std::string>& argv, Output output, const std::string& outputPath);
    void reap();

    pid_t m_pid = -1;
    int m_pidFd = -1;    // readable once the child has ended
    int m_outputFd = -1; // the read end of the pipe, with Output::Captured
    std::optional<ChildExit> m_exit;
};
