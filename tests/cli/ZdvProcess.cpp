/*
 * Runs zdv through `ip netns exec` and gathers its two output streams through pipes until it ends.
 * Both waitForError and wait read by calling readPipes in slices of 50 ms, so the texts grow only
 * while one of them runs. A descriptor of -1 marks a stream that has closed, a pid of -1 a child
 * already reaped.
 */
#include "ZdvProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

ZdvProcess::ZdvProcess(const std::string& hostNamespace, const std::vector<std::string>& args,
                       const std::vector<std::string>& prefix)
{
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> all = {"ip", "netns", "exec", hostNamespace};
    all.insert(all.end(), prefix.begin(), prefix.end());
    all.push_back(ZDV_PATH);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
    // The write ends are closed next: while this process held one, its pipe would never report end
    // of file and wait would run to its limit.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
    if (error != 0)
        throw std::runtime_error("cannot start zdv");
    m_pid = pid;
}

ZdvProcess::~ZdvProcess()
{
    // After wait the pid is -1, and kill with -1 would signal every process it may.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (const int fd : {m_outFd, m_errFd})
        if (fd >= 0)
            ::close(fd);
}

bool ZdvProcess::readPipes(int timeoutMs)
{
    int* fds[2] = {&m_outFd, &m_errFd};
    std::string* into[2] = {&m_out, &m_err};
    pollfd polled[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (m_outFd < 0 && m_errFd < 0)
        return false;
    if (::poll(polled, 2, timeoutMs) <= 0)
        return true;
    for (int i = 0; i < 2; ++i) {
        // A hang-up sets revents without POLLIN; the read then returns 0 and the descriptor is
        // closed below.
        if (polled[i].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(*fds[i], buffer, sizeof buffer);
        if (n > 0) {
            into[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(*fds[i]);
            *fds[i] = -1; // poll passes over it from now on
        }
    }
    return m_outFd >= 0 || m_errFd >= 0;
}

bool ZdvProcess::waitForError(const std::string& text, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_err.find(text) == std::string::npos) {
        // The last read may have brought the text just as the pipes closed, so it is searched once
        // more.
        if (std::chrono::steady_clock::now() >= deadline || !readPipes(50))
            return m_err.find(text) != std::string::npos;
    }
    return true;
}

void ZdvProcess::signal(int number)
{
    if (m_pid > 0)
        ::kill(m_pid, number);
}

int ZdvProcess::wait(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool open = true;
    // The end is seen by both pipes closing, not by the pid; reading on also keeps a talkative
    // child from blocking on a full pipe.
    while (open && std::chrono::steady_clock::now() < deadline)
        open = readPipes(50);
    if (open)
        ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return !open && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ZdvResult runZdv(const std::string& hostNamespace, const std::vector<std::string>& args,
                 const std::vector<std::string>& prefix)
{
    ZdvProcess zdv(hostNamespace, args, prefix);
    const int status = zdv.wait();
    return {status, zdv.out(), zdv.err()};
}
