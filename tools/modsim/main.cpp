// modsim: simulated Ethernet modules for trying the tool without hardware, and
// for the tests, the benchmark and the demo. See Options.cpp for the command line.
#include "DatagramLog.h"
#include "Options.h"
#include "Simulator.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

int main(int argc, char** argv)
{
    using namespace modsim;

    const auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "modsim: %s\n%s", error->c_str(), kUsage);
        return 2;
    }
    const SimOptions& options = std::get<SimOptions>(parsed);
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // The signals are taken by sigwait below; blocked before any module thread
    // starts, so none of them is interrupted. A reader that went away must not
    // kill the modules with SIGPIPE: the log lines are then simply lost.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    DatagramLog log;
    Simulator simulator(moduleConfigs(options), log);
    try {
        simulator.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "modsim: %s\n", e.what());
        return 1;
    }
    const std::size_t count = simulator.size();
    log.line("modsim: " + std::to_string(count) + (count == 1 ? " module" : " modules") + " ready");

    int signal = 0;
    sigwait(&stopSignals, &signal);
    simulator.stop();
    log.line("modsim: stopped");
    return 0;
}
