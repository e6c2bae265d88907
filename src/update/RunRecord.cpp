#include "update/RunRecord.h"

#include "protocol/FirmwareFiles.h"

#include <algorithm>

namespace update
{

RunRecord::RunRecord(const std::vector<protocol::DeviceRow>& targets, const RunLimits& limits, Clock::time_point start)
{
    m_modules.reserve(targets.size());
    for (const protocol::DeviceRow& target : targets)
        m_modules.emplace_back(target, limits, start);
}

std::vector<RunEvent> RunRecord::take(const ServerEvent& event, Clock::time_point now)
{
    std::vector<RunEvent> events;
    switch (event.kind) {
    case ServerEvent::Kind::Started:
        requested(event.transfer, now, events);
        break;
    case ServerEvent::Kind::Refused:
        refused(event, now, events);
        break;
    case ServerEvent::Kind::Finished:
        ended(event.transfer, now, events);
        break;
    }
    return events;
}

std::vector<RunEvent> RunRecord::tick(Clock::time_point now)
{
    std::vector<RunEvent> events;
    for (ModuleRun& module : m_modules) {
        const bool wasFinished = module.finished();
        if (module.tick(now))
            events.push_back(ModuleSilent{&module, module.silentFor()});
        noteFinished(module, wasFinished, events);
    }
    return events;
}

std::vector<RunEvent> RunRecord::cancel(Clock::time_point now)
{
    std::vector<RunEvent> events;
    for (ModuleRun& module : m_modules) {
        const bool wasFinished = module.finished();
        module.cancel(now);
        noteFinished(module, wasFinished, events);
    }
    return events;
}

bool RunRecord::over() const
{
    return std::all_of(m_modules.begin(), m_modules.end(), [](const ModuleRun& module) { return module.finished(); });
}

bool RunRecord::allDone() const
{
    return std::all_of(m_modules.begin(), m_modules.end(),
                       [](const ModuleRun& module) { return module.state() == ModuleRun::State::Done; });
}

ModuleRun* RunRecord::moduleOf(const Transfer& transfer, bool mayAdopt)
{
    const auto known = std::find_if(m_modules.begin(), m_modules.end(),
                                    [&](const ModuleRun& module) { return module.knows(transfer.peerAddress); });
    if (known != m_modules.end())
        return known->finished() ? nullptr : &*known; // what it asks after its run is not its run's
    if (!mayAdopt || !protocol::stageOf(transfer.fileName))
        return nullptr;
    ModuleRun* untouched = nullptr;
    for (ModuleRun& module : m_modules) {
        if (!module.untouched())
            continue;
        if (untouched)
            return nullptr; // which of them it is cannot be known
        untouched = &module;
    }
    if (untouched)
        untouched->learnAddress(transfer.peerAddress);
    return untouched;
}

void RunRecord::requested(const Transfer& started, Clock::time_point now, std::vector<RunEvent>& events)
{
    ModuleRun* module = moduleOf(started, true);
    if (!module) {
        const bool again = std::any_of(m_outsidersRunning.begin(), m_outsidersRunning.end(), [&](const auto& running) {
            return running.second.peerAddress == started.peerAddress && running.second.fileName == started.fileName;
        });
        m_outsiders.countRequest(started);
        m_outsidersRunning.emplace(started.id, started);
        events.push_back(FileRequested{nullptr, started, again});
        return;
    }
    const bool again = module->asksAgain(started);
    const bool wasFinished = module->finished();
    const bool asked = module->requested(started, now);
    events.push_back(FileRequested{module, started, again});
    if (asked && started.fileName == protocol::kEndMarker && m_endMarkerSeen.insert(module).second)
        events.push_back(EndMarkerRequested{module});
    noteFinished(*module, wasFinished, events);
}

void RunRecord::refused(const ServerEvent& event, Clock::time_point now, std::vector<RunEvent>& events)
{
    const Transfer& refusal = event.transfer;
    ++m_refusals[event.refusal];
    const bool first = firstRefusal(event.refusal, refusal.peerAddress);
    // A firmware name refused (missing, or the server busy) is a module's setback;
    // any other name is nobody's file.
    ModuleRun* module = protocol::isFirmwareFile(refusal.fileName) ? moduleOf(refusal, true) : nullptr;
    if (!module) {
        m_outsiders.countRequest(refusal);
        m_outsiders.keep(refusal);
        events.push_back(RequestRefused{nullptr, refusal, event.refusal, first});
        return;
    }
    const bool wasFinished = module->finished();
    const bool setback = module->refused(refusal, now);
    events.push_back(RequestRefused{module, refusal, event.refusal, first, !setback});
    noteFinished(*module, wasFinished, events);
}

void RunRecord::ended(const Transfer& ended, Clock::time_point now, std::vector<RunEvent>& events)
{
    if (const auto outsider = m_outsidersRunning.find(ended.id); outsider != m_outsidersRunning.end()) {
        m_outsidersRunning.erase(outsider);
        m_outsiders.keep(ended);
        events.push_back(TransferEnded{nullptr, ended});
        return;
    }
    const auto module = std::find_if(m_modules.begin(), m_modules.end(),
                                     [&](const ModuleRun& candidate) { return candidate.runs(ended.id); });
    if (module == m_modules.end())
        return; // a transfer whose start the record never saw
    const bool wasFinished = module->finished();
    const ModuleRun::Ended meant = module->ended(ended, now).value_or(ModuleRun::Ended{});
    events.push_back(TransferEnded{&*module, ended, meant.repeat, meant.stage, meant.flashSeconds});
    noteFinished(*module, wasFinished, events);
}

void RunRecord::noteFinished(const ModuleRun& module, bool wasFinished, std::vector<RunEvent>& events) const
{
    if (wasFinished || !module.finished())
        return;
    events.push_back(ModuleFinished{&module});
    if (over())
        events.push_back(RunOver{});
}

bool RunRecord::firstRefusal(RefusalReason reason, const std::string& address)
{
    if (m_refusedAddresses.size() >= kRememberedAddresses)
        return false;
    return m_refusedAddresses.emplace(reason, address).second;
}

} // namespace update
