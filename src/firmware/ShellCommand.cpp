/*
 * Spawns a shell with its standard streams on /dev/null and blocks until it ends.
 */
#include "ShellCommand.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

void runShellCommand(const std::string& commandLine)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char shell[] = "sh";
    char option[] = "-c";
    // The argument array takes pointers to writable characters, hence the copy.
    std::string line = commandLine;
    char* argv[] = {shell, option, line.data(), nullptr};
    pid_t pid = 0;
    const int started = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number; without a child there is nothing to wait for.
    if (started != 0)
        return;
    int status = 0;
    // A signal can interrupt the wait, which is then repeated so that the child is reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
