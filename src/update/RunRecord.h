#pragma once

#include "protocol/DiscoveryReply.h"
#include "update/ModuleRun.h"
#include "update/OutsiderSummary.h"
#include "update/RunEvent.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace update
{

// The run's rules over the server's events, on a clock it is given: whose a
// request is, what it does to that module's run, and what the outsiders asked.
// No sockets, no threads: everything happens in the calls, on one thread.
//
// Whose a request is: the module that reported the requester's address, or that
// fetched from it before. A stage file fetched from an unknown address belongs to
// the one module no request has come from yet, when there is exactly one such
// module (a boot loader may fetch from an address of its own); the address is then
// the module's too. Any other requester is an outsider: it is served like a
// module, but nothing it does touches a module's run. "device_OK" from an outsider
// never ends a run.
class RunRecord
{
  public:
    // Refusals remembered by address, to say which is the first of an address.
    static constexpr std::size_t kRememberedAddresses = 1024;

    RunRecord(const std::vector<protocol::DeviceRow>& targets, const RunLimits& limits, Clock::time_point start);
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // Each returns what happened, in order.
    std::vector<RunEvent> take(const ServerEvent& event, Clock::time_point now);
    std::vector<RunEvent> tick(Clock::time_point now);
    // Every module not finished is cancelled.
    std::vector<RunEvent> cancel(Clock::time_point now);

    // Every module has finished.
    bool over() const;
    bool allDone() const;
    const std::vector<ModuleRun>& modules() const { return m_modules; }
    const OutsiderSummary& outsiders() const { return m_outsiders; }
    // Refusals by reason, modules' and outsiders' alike.
    const std::map<RefusalReason, std::int64_t>& refusals() const { return m_refusals; }

  private:
    ModuleRun* moduleOf(const Transfer& transfer, bool mayAdopt);
    void requested(const Transfer& started, Clock::time_point now, std::vector<RunEvent>& events);
    void refused(const ServerEvent& event, Clock::time_point now, std::vector<RunEvent>& events);
    void ended(const Transfer& ended, Clock::time_point now, std::vector<RunEvent>& events);
    // Adds ModuleFinished (and RunOver) when the call finished the module.
    void noteFinished(const ModuleRun& module, bool wasFinished, std::vector<RunEvent>& events) const;
    bool firstRefusal(RefusalReason reason, const std::string& address);

    std::vector<ModuleRun> m_modules; // made once: events point into it
    std::set<const ModuleRun*> m_endMarkerSeen;
    std::map<TransferId, Transfer> m_outsidersRunning;
    OutsiderSummary m_outsiders;
    std::map<RefusalReason, std::int64_t> m_refusals;
    std::set<std::pair<RefusalReason, std::string>> m_refusedAddresses;
};

} // namespace update
