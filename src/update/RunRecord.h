#pragma once

#include "protocol/DiscoveryReply.h"
#include "update/ModuleRun.h"
#include "update/OutsiderSummary.h"
#include "update/RunEvent.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace update
{

// The run's rules over the server's events, on a clock it is given: whose a
// request is, what it does to that module's run, and what the outsiders asked.
// No sockets, no threads: everything happens in the calls, on one thread.
//
// Whose a request is: a module is known by the address it reported, and by its
// hardware address. A request from any other address is the module's when the
// host's neighbour table holds the module's MAC for its sender (a boot loader
// fetching from an address of its own, a module whose address changed mid-run);
// the address is then remembered as the module's too. The table is read at the
// request, and again once the transfer has run, when the host has resolved the
// sender: a transfer whose end shows a module's MAC is booked to that module then.
// Any other requester is an outsider, whatever it asks for and whoever asked
// first: it is served like a module, but nothing it does touches a module's run.
// It starts no countdown, counts toward no module's fetches, and its "device_OK"
// ends no run.
class RunRecord
{
  public:
    // Refusals remembered by address, to say which is the first of an address.
    static constexpr std::size_t kRememberedAddresses = 1024;

    // The hardware address the host's neighbour table holds for a requester's
    // address, as protocol::macDigits writes it; nullopt when it holds none.
    using HardwareAddressOf = std::function<std::optional<std::string>(const std::string& address)>;

    RunRecord(const std::vector<protocol::DeviceRow>& targets, const RunLimits& limits, Clock::time_point start,
              HardwareAddressOf hardwareAddressOf);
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

    // The target (its place in modules()) a requester is by the address it reported
    // or by its hardware address; nullopt for an outsider. Safe from any thread: it
    // reads only what the record was made with.
    std::optional<std::size_t> targetOf(const std::string& address) const;

  private:
    std::optional<std::size_t> targetByHardwareAddress(const std::string& address) const;
    // The module a request from this address is, learning the address when its
    // hardware address shows it; null for an outsider or a module whose run is over.
    ModuleRun* moduleOf(const std::string& address);
    void requested(const Transfer& started, Clock::time_point now, std::vector<RunEvent>& events);
    void book(ModuleRun& module, const Transfer& started, Clock::time_point now, std::vector<RunEvent>& events);
    void endOf(ModuleRun& module, const Transfer& ended, Clock::time_point now, std::vector<RunEvent>& events);
    void refused(const ServerEvent& event, Clock::time_point now, std::vector<RunEvent>& events);
    void ended(const Transfer& ended, Clock::time_point now, std::vector<RunEvent>& events);
    // Adds ModuleFinished (and RunOver) when the call finished the module.
    void noteFinished(const ModuleRun& module, bool wasFinished, std::vector<RunEvent>& events) const;
    bool firstRefusal(RefusalReason reason, const std::string& address);

    std::vector<ModuleRun> m_modules;                           // made once: events point into it
    const std::vector<std::optional<std::string>> m_targetMacs; // as macDigits writes them, by module
    const HardwareAddressOf m_hardwareAddressOf;
    std::set<const ModuleRun*> m_endMarkerSeen;
    std::map<TransferId, Transfer> m_outsidersRunning; // as requested: counted once whose they are is known
    OutsiderSummary m_outsiders;
    std::map<RefusalReason, std::int64_t> m_refusals;
    std::set<std::pair<RefusalReason, std::string>> m_refusedAddresses;
};

} // namespace update
