#include "update/UpdateRun.h"

#include "protocol/DottedAddress.h"
#include "protocol/ShownText.h"
#include "transport/NeighbourTable.h"
#include "update/UpdateReport.h"

namespace update
{

namespace
{
// A module fetches one file at a time, but the twins of its repeated requests may
// linger after it has moved on, sending into a closed port until their resends
// run out: a few files' worth of them. Its own "timeout" holds.
constexpr std::size_t kModuleTransfers = 8;
// Every requester that is no module shares these. A transfer whose peer falls
// silent ends after the server's own waits, or this long ones at most.
constexpr std::size_t kOutsiderTransfers = 16;
constexpr std::size_t kOutsiderTransfersPerAddress = 4;
constexpr int kOutsiderLongestTimeout = 5;
const std::string kOutsidersShare = "outsiders";

// The host's neighbour table on the adapter of the host address, as it is when the run is made.
RunRecord::HardwareAddressOf neighboursOn(const std::string& hostAddress)
{
    return [adapter = transport::adapterIndexOf(hostAddress)](const std::string& address) {
        return transport::neighbourHardwareAddress(address, adapter);
    };
}

std::string who(const ModuleRun& module)
{
    return protocol::shownUtf8(module.target().caption) + " (" + protocol::shownUtf8(module.target().ip) + ")";
}
} // namespace

UpdateRun::UpdateRun(Settings settings, Hooks hooks, transport::UiHandOver& ui)
    : m_settings(std::move(settings)), m_hooks(std::move(hooks)),
      m_record(m_settings.targets, m_settings.limits, now(),
               m_hooks.neighbourHardwareAddress ? m_hooks.neighbourHardwareAddress
                                                : neighboursOn(m_settings.hostAddress)),
      m_started(WallClock::now()), m_neighbours(m_hooks.forgetNeighbour),
      m_server(
          {.folder = m_settings.folder,
           .hostAddress = m_settings.hostAddress,
           .port = m_settings.port,
           .digests = m_settings.folderCheck.digests,
           .folderVerified = m_settings.folderCheck.verified,
           .shareOf = [this](const tftp::FileRequest& request) { return shareOf(request); }},
          [this](const ServerEvent& event) { take(event); }, m_hooks.debug, ui)
{
}

UpdateRun::~UpdateRun() = default;

void UpdateRun::start()
{
    m_server.start();
}

void UpdateRun::tick()
{
    pass(m_record.tick(now()));
}

void UpdateRun::cancel()
{
    if (over())
        return;
    m_cancelled = true;
    m_server.cancel(); // reports the transfers it cuts short
    pass(m_record.cancel(now()));
}

std::string UpdateRun::report(const std::string& adapter) const
{
    const RunFacts facts{.adapter = adapter,
                         .host = m_settings.hostAddress,
                         .firmwareFolder = m_settings.folder,
                         .folderVerified = m_settings.folderCheck.verified,
                         .started = m_started,
                         .ended = m_ended.value_or(WallClock::now()),
                         .cancelled = m_cancelled};
    return reportJson(facts, m_record, now());
}

tftp::TransferShare UpdateRun::shareOf(const tftp::FileRequest& request) const
{
    if (const auto target = m_record.targetOf(request.peer.address))
        return {.name = "module " + std::to_string(*target), .maxTransfers = kModuleTransfers};
    return {.name = kOutsidersShare,
            .maxTransfers = kOutsiderTransfers,
            .maxTransfersPerAddress = kOutsiderTransfersPerAddress,
            .longestTimeoutSeconds = kOutsiderLongestTimeout};
}

void UpdateRun::take(const ServerEvent& event)
{
    pass(m_record.take(event, now()));
}

void UpdateRun::pass(const std::vector<RunEvent>& events)
{
    for (const RunEvent& event : events) {
        if (const auto* finished = std::get_if<ModuleFinished>(&event)) {
            const ModuleRun& module = *finished->module;
            if (module.state() == ModuleRun::State::Done) {
                std::vector<std::string> addresses = module.otherAddresses();
                addresses.insert(addresses.begin(),
                                 protocol::canonicalDottedIPv4(module.target().ip).value_or(module.target().ip));
                m_neighbours.forget(std::move(addresses), m_settings.hostAddress);
            } else {
                debug(who(module) + " " + stateName(module.state()) + ": " +
                      protocol::utf8FromLatin1(module.failure()));
            }
        } else if (const auto* silent = std::get_if<ModuleSilent>(&event)) {
            debug(who(*silent->module) + ": " + silenceText(*silent));
        } else if (std::holds_alternative<RunOver>(event)) {
            m_ended = WallClock::now();
            m_server.stop();
        }
        if (m_hooks.events)
            m_hooks.events(event);
    }
}

void UpdateRun::debug(const std::string& line) const
{
    if (m_hooks.debug)
        m_hooks.debug(line);
}

} // namespace update
