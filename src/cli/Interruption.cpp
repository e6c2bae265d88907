#include "cli/Interruption.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace cli
{

namespace
{
std::atomic<bool> interruptionRequested{false};

extern "C" void onSignal(int)
{
    interruptionRequested.store(true);
}
} // namespace

void Interruption::install()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    // A reader gone from a pipe makes writes fail instead, which requested() sees.
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &action, nullptr);
}

bool Interruption::requested()
{
    return interruptionRequested.load() || std::ferror(stdout) != 0 || std::ferror(stderr) != 0;
}

} // namespace cli
