// How long zdv's search takes to take in a burst of distinct discovery replies:
// the search zdv runs (cli::ModuleSearch: the core's QueuedSearch and AnswerList),
// in a private virtual LAN with one simulated module that answers with --replies
// replies at once. Per run: the replies taken in (listed, or left out by the
// list's limit; none may be lost), those listed, and the time from the request
// until the last was taken in; then the median.
//   cli_discovery_burst_bench [--replies N] [--runs R]
#include "ModsimProcess.h"
#include "VirtualLan.h"
#include "cli/AdapterPick.h"
#include "cli/ModuleSearch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
int option(int argc, char* argv[], const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}
} // namespace

int main(int argc, char* argv[])
{
    const int replies = option(argc, argv, "--replies", 10000);
    const int runs = option(argc, argv, "--runs", 5);
    if (const auto why = VirtualLan::unavailableReason()) {
        std::fprintf(stderr, "cli_discovery_burst_bench: %s\n", why->c_str());
        return 1;
    }
    try {
        VirtualLan lan(1);
        ModsimProcess modsim(ZDV_MODSIM, {"--lan", lan.name(), "--count", "1", "--burst", std::to_string(replies)});
        if (!modsim.waitFor("ready")) {
            std::fprintf(stderr, "cli_discovery_burst_bench: modsim did not start\n%s", modsim.output().c_str());
            return 1;
        }
        NamespaceScope inHost(lan.hostNamespace());
        cli::ModuleSearch search(cli::searchAdapters(std::nullopt), {});
        std::printf("distinct replies per search: %d (a search lists at most %zu)\n", replies,
                    discovery::AnswerList::kLimit);
        std::printf("%-4s %10s %8s %8s\n", "run", "taken in", "listed", "ms");
        std::vector<long long> times;
        for (int run = 1; run <= runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const auto takenIn = [&](const cli::Answers& answers) { return answers.size() + search.leftOut(); };
            const cli::Answers& answers = search.searchUntil(
                [&](const cli::Answers& so) { return takenIn(so) >= static_cast<std::size_t>(replies); },
                std::chrono::seconds(10));
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            const std::size_t taken = takenIn(answers);
            times.push_back(taken >= static_cast<std::size_t>(replies) ? ms : -1);
            std::printf("%-4d %10zu %8zu %8lld%s\n", run, taken, answers.size(), static_cast<long long>(ms),
                        taken < static_cast<std::size_t>(replies) ? "  (replies lost)" : "");
            std::fflush(stdout);
        }
        if (std::find(times.begin(), times.end(), -1) != times.end()) {
            std::printf("median: none (a run lost replies)\n");
            return 1;
        }
        std::sort(times.begin(), times.end());
        std::printf("median: %lld ms\n", times[times.size() / 2]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "cli_discovery_burst_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
