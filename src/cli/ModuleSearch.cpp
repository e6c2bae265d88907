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

std::vector<protocol::DeviceRow> rowsOf(const Answers& answers)
{
    std::vector<protocol::DeviceRow> rows;
    for (const Answer& answer : answers)
        rows.push_back(answer.row);
    return rows;
}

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

Answers ModuleSearch::search(std::chrono::milliseconds wait)
{
    return searchUntil([](const Answers&) { return false; }, wait);
}

Answers ModuleSearch::searchUntil(const std::function<bool(const Answers&)>& found, std::chrono::milliseconds limit)
{
    Answers answers;
    m_replies->take(); // what came before this search belongs to none of its requests
    const auto deadline = Clock::now() + limit;
    auto nextRequest = Clock::now();
    while (true) {
        if (Clock::now() >= nextRequest) {
            broadcastRequest();
            nextRequest += std::chrono::seconds(1);
        }
        std::this_thread::sleep_for(kPollInterval);
        collect(answers);
        if (found(answers) || Clock::now() >= deadline)
            return answers;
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

void ModuleSearch::collect(Answers& answers)
{
    for (ReplyCollector::Datagram& datagram : m_replies->take()) {
        if (!protocol::readDiscoveryReply(datagram.bytes, m_link.exchangeSlots).accepted)
            continue;
        Answer answer = {protocol::deviceRow(m_link.exchangeSlots), std::move(datagram.sender)};
        if (std::find(answers.begin(), answers.end(), answer) != answers.end())
            continue; // a module that answered twice, or two requests answered
        const auto place = std::upper_bound(answers.begin(), answers.end(), answer, [&](const auto& a, const auto& b) {
            return m_order.less(a.row.caption, b.row.caption);
        });
        answers.insert(place, std::move(answer));
    }
}

} // namespace cli
