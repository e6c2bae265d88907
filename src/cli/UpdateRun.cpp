/*
 * Runs one update by polling: each pass sleeps, hands the server's new transfer events to the
 * module whose address they came from, and then lets every module check the time. follow() repeats
 * this until all modules have finished or an interruption is requested; close() comes after it to
 * stop the server and settle the modules still open. Both report through noteFinished, which
 * compares a module's state before and after a step, so the view hears of each finish once.
 */
#include "cli/UpdateRun.h"

#include "cli/Interruption.h"
#include "protocol/DottedAddress.h"
#include "transport/NeighbourTable.h"

#include <algorithm>
#include <thread>

namespace cli
{

namespace
{
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr auto kRedraw = std::chrono::milliseconds(250);
} // namespace

UpdateRun::UpdateRun(FirmwareServer& server, std::string hostAddress, const std::vector<protocol::DeviceRow>& targets,
                     std::chrono::seconds timeout, ProgressView& view)
    : m_server(server), m_hostAddress(std::move(hostAddress)), m_timeout(timeout), m_view(view)
{
    // One start time is shared by all modules, so their timings can be compared.
    const auto start = ModuleUpdate::Clock::now();
    for (const protocol::DeviceRow& target : targets)
        m_modules.emplace_back(target, start);
}

bool UpdateRun::follow()
{
    auto nextRedraw = ModuleUpdate::Clock::now();
    while (!allFinished() && !Interruption::requested()) {
        std::this_thread::sleep_for(kTick);
        takeEvents();
        const auto now = ModuleUpdate::Clock::now();
        if (now >= nextRedraw) {
            m_view.redraw(m_modules, m_server.running(), now);
            nextRedraw = now + kRedraw;
        }
    }
    // Asked again rather than assumed: an interruption that arrives as the last module finishes
    // still gives true.
    return allFinished();
}

void UpdateRun::close()
{
    // The server stops first, so that the events taken next include the final outcome of each
    // transfer it ended.
    m_server.stop();
    takeEvents(); // the transfers the stop cut short
    for (ModuleUpdate& module : m_modules) {
        const bool wasFinished = module.finished();
        module.cancel();
        noteFinished(module, wasFinished);
    }
    m_view.redraw(m_modules, {}, ModuleUpdate::Clock::now());
}

bool UpdateRun::allDone() const
{
    return std::all_of(m_modules.begin(), m_modules.end(),
                       [](const ModuleUpdate& module) { return module.state() == ModuleUpdate::State::Done; });
}

void UpdateRun::takeEvents()
{
    const auto now = ModuleUpdate::Clock::now();
    for (const Transfer& event : m_server.takeEvents()) {
        const auto module = std::find_if(m_modules.begin(), m_modules.end(),
                                         [&](const ModuleUpdate& m) { return m.isRequester(event.peerAddress); });
        if (module == m_modules.end()) {
            // A stranger's transfer is kept only once it has ended; its progress events are
            // dropped.
            if (event.outcome != Transfer::Outcome::Running)
                m_others.push_back(event);
            continue;
        }
        const bool wasFinished = module->finished();
        module->take(event, now);
        m_view.event(*module, event);
        noteFinished(*module, wasFinished);
    }
    // Timeouts are judged after the events, so a module whose event came in this pass is not timed
    // out on old news.
    for (ModuleUpdate& module : m_modules) {
        const bool wasFinished = module.finished();
        module.tick(now, m_timeout);
        noteFinished(module, wasFinished);
    }
}

bool UpdateRun::allFinished() const
{
    // True for an empty list, so a run without targets ends before its first sleep.
    return std::all_of(m_modules.begin(), m_modules.end(), [](const ModuleUpdate& m) { return m.finished(); });
}

void UpdateRun::noteFinished(ModuleUpdate& module, bool wasFinished)
{
    if (wasFinished || !module.finished())
        return;
    m_view.finished(module);
    // Only a module that is Done is forgotten, not one that failed or was cancelled. An address
    // with no canonical form is passed as it was written.
    if (module.state() == ModuleUpdate::State::Done)
        transport::forgetNeighbour(protocol::canonicalDottedIPv4(module.target().ip).value_or(module.target().ip),
                                   m_hostAddress);
}

} // namespace cli
