#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace
{

// posix_spawn's two attribute sets, destroyed on every way out.
struct SpawnSetup {
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// A time left as poll() takes it: none when past, and never more than an int holds.
int pollTimeout(std::chrono::milliseconds left)
{
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
}

std::system_error startError(int error, const std::vector<std::string>& argv)
{
    return std::system_error(error, std::generic_category(), "cannot start " + argv[0]);
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Output output) : ChildProcess(argv, output, {}) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath)
    : ChildProcess(argv, Output::Inherited, outputPath)
{
}

// An outputPath that is not empty takes the place of output.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, Output output, const std::string& outputPath)
{
    if (argv.empty())
        throw std::invalid_argument("a child process needs a program");
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int pipeFds[2] = {-1, -1};
    if (!outputPath.empty()) {
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
    } else if (output == Output::Discarded) {
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
    } else if (output == Output::Captured) {
        // Close-on-exec, so that no other child started meanwhile keeps the pipe open.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            throw startError(errno, argv);
        posix_spawn_file_actions_adddup2(&setup.actions, pipeFds[1], STDOUT_FILENO);
    }

    // Blocked and ignored signals would carry over into the program (a thread
    // that waits for its stop signals blocks them; a server ignores SIGPIPE).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawn rather than fork: a fork of a many-threaded process trips
    // ThreadSanitizer, and copies far more than a program needs.
    const int error = ::posix_spawnp(&m_pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    m_outputFd = pipeFds[0];
    if (error != 0) {
        m_pid = -1;
        if (m_outputFd >= 0)
            ::close(m_outputFd);
        throw startError(error, argv);
    }
    // Nobody else waits for this child, so its PID stays its own (at worst a
    // zombie) until reap(). Called directly: glibc 2.36 declares pidfd_open
    // without C linkage for C++.
    m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    if (m_pidFd < 0) {
        const int watchError = errno;
        kill();
        if (m_outputFd >= 0)
            ::close(m_outputFd);
        throw std::system_error(watchError, std::generic_category(), "cannot watch " + argv[0]);
    }
}

ChildProcess::~ChildProcess()
{
    kill();
    if (m_outputFd >= 0)
        ::close(m_outputFd);
}

std::optional<ChildExit> ChildProcess::wait(std::chrono::milliseconds limit, int stopFd)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_exit) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fds[2] = {{m_pidFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, stopFd >= 0 ? 2 : 1, pollTimeout(left));
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            reap();
        else if (left.count() <= 0 || (stopFd >= 0 && fds[1].revents))
            break;
    }
    return m_exit;
}

void ChildProcess::terminate()
{
    if (!m_exit && m_pid > 0)
        ::kill(m_pid, SIGTERM);
}

ChildExit ChildProcess::kill()
{
    if (!m_exit && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        reap();
    }
    return m_exit.value_or(ChildExit{});
}

void ChildProcess::reap()
{
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (m_pidFd >= 0)
        ::close(m_pidFd);
    m_pidFd = -1;
    m_exit = WIFEXITED(status) ? ChildExit{WEXITSTATUS(status), 0} : ChildExit{-1, WTERMSIG(status)};
}

std::string ChildProcess::readOutput(std::chrono::milliseconds limit)
{
    pollfd ready{m_outputFd, POLLIN, 0};
    if (m_outputFd < 0 || ::poll(&ready, 1, pollTimeout(limit)) <= 0)
        return {};
    char buffer[4096];
    const ssize_t count = ::read(m_outputFd, buffer, sizeof buffer);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}
