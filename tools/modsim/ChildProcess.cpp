#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

// posix_spawn rather than fork: a fork of a many-threaded process trips
// ThreadSanitizer, and copies far more than a client needs.
int spawn(const std::vector<std::string>& argv, const std::string& outputPath, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    // modsim blocks its stop signals in every thread and ignores SIGPIPE; both
    // would carry over into the client.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    for (int s : {SIGPIPE, SIGINT, SIGTERM})
        sigaddset(&reset, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &reset);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

ChildOutcome runChild(const std::vector<std::string>& argv, const std::string& outputPath, int limitMs, int stopFd)
{
    ChildOutcome outcome;
    pid_t pid = -1;
    if (argv.empty()) {
        outcome.error = "no program";
        return outcome;
    }
    if (const int error = spawn(argv, outputPath, pid); error != 0) {
        outcome.error = "cannot start " + argv[0] + ": " + std::strerror(error);
        return outcome;
    }
    // Nobody else waits for this child, so its PID stays valid (at worst a
    // zombie) until reap() below; the descriptor turns readable when it exits.
    // Called directly: glibc 2.36 declares pidfd_open without C linkage for C++.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) {
        outcome.error = std::string("cannot watch ") + argv[0] + ": " + std::strerror(errno);
        ::kill(pid, SIGKILL);
        reap(pid);
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    outcome.kind = ChildOutcome::OverLimit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd fds[2] = {{pidFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, stopFd >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            outcome.kind = ChildOutcome::Exited;
            break;
        }
        if (stopFd >= 0 && fds[1].revents) {
            outcome.kind = ChildOutcome::Stopped;
            break;
        }
    }
    ::close(pidFd);
    if (outcome.kind != ChildOutcome::Exited)
        ::kill(pid, SIGKILL);
    const int status = reap(pid);
    if (outcome.kind == ChildOutcome::Exited) {
        outcome.kind = WIFEXITED(status) ? ChildOutcome::Exited : ChildOutcome::Signalled;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
    }
    return outcome;
}
