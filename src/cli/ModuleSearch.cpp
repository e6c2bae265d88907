/*
 * Turns the queued discovery search into a blocking call. Construction opens the reply port, and
 * on a single adapter the command socket too, so a search can follow at once. searchUntil moves
 * arrivals into m_list until its caller is satisfied or the time is up; search is the same loop
 * with a condition that is never met. The answers returned are the list's own, and the next search
 * clears them.
 */
#include "cli/ModuleSearch.h"

#include "cli/ExitCode.h"
#include "cli/PortHolder.h"
#include "protocol/Ports.h"

#include <algorithm>
#include <cstdio>

namespace cli
{

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto kRepeat = std::chrono::seconds(1);

std::string listenedAddress(const std::vector<discovery::SearchAdapter>& adapters)
{
    return adapters.size() == 1 ? adapters.front().hostAddress : std::string("every address");
}
} // namespace

ModuleSearch::ModuleSearch(std::vector<discovery::SearchAdapter> adapters, discovery::DebugSink debug)
    : m_list(debug), m_search({.adapters = adapters}, m_link, debug,
                              [](const std::string& line) { std::fprintf(stderr, "zdv: %s\n", line.c_str()); })
{
    // On one adapter its commands leave from its address; on several each
    // command leaves from its module's adapter (broadcastFrom) and nothing is bound here.
    if (adapters.size() == 1) {
        m_link.hostAddress = adapters.front().hostAddress;
        try {
            m_link.open();
        } catch (const std::exception& failure) {
            throw CliError(ExitCode::NetworkFailure, std::string("cannot open the command socket: ") + failure.what());
        }
    }
    try {
        m_search.listen();
    } catch (const std::exception& failure) {
        throw CliError(ExitCode::NetworkFailure,
                       bindFailureMessage(protocol::kReplyPort, listenedAddress(adapters), failure));
    }
}

const Answers& ModuleSearch::search(std::chrono::milliseconds wait)
{
    return searchUntil([](const Answers&) { return false; }, wait);
}

const Answers& ModuleSearch::searchUntil(const std::function<bool(const Answers&)>& found,
                                         std::chrono::milliseconds limit)
{
    m_list.clear();
    // With a limit of 2.5 s the request goes out at the start, after 1 s and after 2 s; the last
    // wait then ends at the deadline, not at the 3 s mark.
    const auto deadline = Clock::now() + limit;
    auto nextRequest = Clock::now() + kRepeat;
    try {
        m_search.start(); // what came before this search belongs to none of its requests
        while (true) {
            for (discovery::Arrival& arrival : m_search.waitForArrivals(std::min(deadline, nextRequest)))
                if (arrival.answer)
                    m_list.take(std::move(*arrival.answer));
            const auto now = Clock::now();
            // At the limit the answers are returned even if found has not accepted them, so a
            // caller that needs a match must check for it.
            if (found(m_list.answers()) || now >= deadline)
                return m_list.answers();
            if (now >= nextRequest) {
                m_search.repeatRequest();
                // Counted from the planned time, not from now, so that a late wake-up does not
                // shift the later requests.
                nextRequest += kRepeat;
            }
        }
    } catch (const CliError&) {
        // Passed on unchanged, so that an exit code already chosen, by found for example, is kept.
        throw;
    } catch (const std::exception& failure) {
        throw CliError(ExitCode::NetworkFailure, std::string("cannot send the search: ") + failure.what());
    }
}

void ModuleSearch::send(const discovery::Answer& module, const std::string& command, const std::string& what)
{
    try {
        m_link.broadcastFrom(module.adapter.hostAddress, command);
    } catch (const std::exception& failure) {
        throw CliError(ExitCode::NetworkFailure, "cannot send the " + what + ": " + failure.what());
    }
}

} // namespace cli
