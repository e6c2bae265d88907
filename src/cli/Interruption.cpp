#include "cli/Interruption.h"

#include <atomic>
#include <csignal>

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
}

bool Interruption::requested()
{
    return interruptionRequested.load();
}

} // namespace cli
