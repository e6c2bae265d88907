#include "cli/ModuleSearch.h"

#include "cli/ExitCode.h"
#include "cli/PortHolder.h"

#include <algorithm>
#include <thread>

namespace cli
{

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(20);
} // namespace

ModuleSearch::ModuleSearch(const std::string& hostAddress)
    : m_replies(openReplies(hostAddress)), m_order(protocol::CaptionOrder::environmentLocale())
{
    m_link.hostAddress = hostAddress;
    try {
        m_link.open();
    } catch (const std::exception& failure) {
        throw CliError(ExitCode::NetworkFailure, std::string("cannot open the command socket: ") + failure.what());
    }
}

std::unique_ptr<ReplyCollector> ModuleSearch::openReplies(const std::string& hostAddress)
{
    try {
        return std::make_unique<ReplyCollector>(hostAddress);
    } catch (const std::exception& failure) {
        throw CliError(ExitCode::NetworkFailure, bindFailureMessage(protocol::kReplyPort, hostAddress, failure));
    }
}

ModuleSearch::Rows ModuleSearch::search(std::chrono::milliseconds wait)
{
    return searchUntil([](const Rows&) { return false; }, wait);
}

ModuleSearch::Rows ModuleSearch::searchUntil(const std::function<bool(const Rows&)>& found,
                                             std::chrono::milliseconds limit)
{
    Rows rows;
    m_replies->take(); // what came before this search belongs to none of its requests
    const auto deadline = Clock::now() + limit;
    auto nextRequest = Clock::now();
    while (true) {
        if (Clock::now() >= nextRequest) {
            broadcastRequest();
            nextRequest += std::chrono::seconds(1);
        }
        std::this_thread::sleep_for(kPollInterval);
        collect(rows);
        if (found(rows) || Clock::now() >= deadline)
            return rows;
    }
}

void ModuleSearch::broadcastRequest()
{
    try {
        m_link.broadcast(std::string(protocol::kDiscoveryRequest));
    } catch (const std::exception& failure) {
        throw CliError(ExitCode::NetworkFailure, std::string("cannot send the search: ") + failure.what());
    }
}

void ModuleSearch::collect(Rows& rows)
{
    for (const std::string& datagram : m_replies->take()) {
        if (!protocol::readDiscoveryReply(datagram, m_link.exchangeSlots).accepted)
            continue;
        protocol::DeviceRow row = protocol::deviceRow(m_link.exchangeSlots);
        if (std::find(rows.begin(), rows.end(), row) != rows.end())
            continue; // a module that answered twice, or two requests answered
        const auto place = std::upper_bound(rows.begin(), rows.end(), row, [&](const auto& a, const auto& b) {
            return m_order.less(a.caption, b.caption);
        });
        rows.insert(place, std::move(row));
    }
}

} // namespace cli
