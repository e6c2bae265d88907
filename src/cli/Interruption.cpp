#include "cli/Interruption.h"

#include <atomic>
#include <csignal>

namespace cli
{

namespace
{
std::atomic<bool> g_requested{false};

extern "C" void onSignal(int)
{
    g_requested.store(true);
}
} // namespace

void Interruption::install()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool Interruption::requested()
{
    return g_requested.load();
}

} // namespace cli
