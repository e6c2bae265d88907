#include "update/RunRecord.h"

#include "protocol/DottedAddress.h"
#include "protocol/FirmwareFiles.h"
#include "protocol/ModuleSettings.h"

#include <algorithm>

namespace update
{

namespace
{
std::vector<std::optional<std::string>> macsOf(const std::vector<protocol::DeviceRow>& targets)
{
    std::vector<std::optional<std::string>> macs;
    for (const protocol::DeviceRow& target : targets)
        macs.push_back(protocol::macDigits(target.mac));
    return macs;
}
} // namespace

RunRecord::RunRecord(const std::vector<protocol::DeviceRow>& targets, const RunLimits& limits, Clock::time_point start,
                     HardwareAddressOf hardwareAddressOf)
    : m_targetMacs(macsOf(targets)), m_hardwareAddressOf(std::move(hardwareAddressOf))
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

std::optional<std::size_t> RunRecord::targetOf(const std::string& address) const
{
    for (std::size_t i = 0; i < m_modules.size(); ++i)
        if (protocol::sameDottedIPv4(address, m_modules[i].target().ip))
            return i;
    return targetByHardwareAddress(address);
}

std::optional<std::size_t> RunRecord::targetByHardwareAddress(const std::string& address) const
{
    const std::optional<std::string> mac = m_hardwareAddressOf ? m_hardwareAddressOf(address) : std::nullopt;
    if (!mac)
        return std::nullopt;
    const auto found = std::find(m_targetMacs.begin(), m_targetMacs.end(), mac);
    if (found == m_targetMacs.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - m_targetMacs.begin());
}

ModuleRun* RunRecord::moduleOf(const std::string& address)
{
    auto module = std::find_if(m_modules.begin(), m_modules.end(),
                               [&](const ModuleRun& candidate) { return candidate.knows(address); });
    if (module == m_modules.end()) {
        const auto target = targetByHardwareAddress(address);
        if (!target)
            return nullptr;
        module = m_modules.begin() + static_cast<std::ptrdiff_t>(*target);
        if (!module->finished())
            module->learnAddress(address);
    }
    return module->finished() ? nullptr : &*module; // what it asks after its run is not its run's
}

void RunRecord::requested(const Transfer& started, Clock::time_point now, std::vector<RunEvent>& events)
{
    if (ModuleRun* module = moduleOf(started.peerAddress)) {
        book(*module, started, now, events);
        return;
    }
    const bool again = std::any_of(m_outsidersRunning.begin(), m_outsidersRunning.end(), [&](const auto& running) {
        return running.second.peerAddress == started.peerAddress && running.second.fileName == started.fileName;
    });
    m_outsidersRunning.emplace(started.id, started);
    events.push_back(FileRequested{nullptr, started, again});
}

void RunRecord::book(ModuleRun& module, const Transfer& started, Clock::time_point now, std::vector<RunEvent>& events)
{
    const bool again = module.asksAgain(started);
    const bool wasFinished = module.finished();
    const bool askedOften = module.requested(started, now);
    events.push_back(FileRequested{&module, started, again, askedOften});
    if (started.fileName == protocol::kEndMarker && m_endMarkerSeen.insert(&module).second)
        events.push_back(EndMarkerRequested{&module});
    noteFinished(module, wasFinished, events);
}

void RunRecord::refused(const ServerEvent& event, Clock::time_point now, std::vector<RunEvent>& events)
{
    const Transfer& refusal = event.transfer;
    ++m_refusals[event.refusal];
    const bool first = firstRefusal(event.refusal, refusal.peerAddress);
    // A firmware name refused (missing, or the server busy) is a module's setback;
    // any other name is nobody's file.
    ModuleRun* module = protocol::isFirmwareFile(refusal.fileName) ? moduleOf(refusal.peerAddress) : nullptr;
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
        const Transfer started = outsider->second;
        m_outsidersRunning.erase(outsider);
        // The host has resolved the sender by now, to send it the file.
        if (ModuleRun* module = moduleOf(ended.peerAddress)) {
            book(*module, started, now, events);
            endOf(*module, ended, now, events);
            return;
        }
        m_outsiders.countRequest(started);
        m_outsiders.keep(ended);
        events.push_back(TransferEnded{nullptr, ended});
        return;
    }
    const auto module = std::find_if(m_modules.begin(), m_modules.end(),
                                     [&](const ModuleRun& candidate) { return candidate.runs(ended.id); });
    if (module == m_modules.end())
        return; // a transfer whose start the record never saw
    endOf(*module, ended, now, events);
}

void RunRecord::endOf(ModuleRun& module, const Transfer& ended, Clock::time_point now, std::vector<RunEvent>& events)
{
    const bool wasFinished = module.finished();
    const ModuleRun::Ended meant = module.ended(ended, now).value_or(ModuleRun::Ended{});
    events.push_back(TransferEnded{&module, ended, meant.repeat, meant.stage, meant.flashSeconds});
    noteFinished(module, wasFinished, events);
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
