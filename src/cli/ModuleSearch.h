#pragma once

#include "cli/ReplyCollector.h"
#include "protocol/CaptionOrder.h"
#include "protocol/DiscoveryReply.h"
#include "protocol/ModuleLink.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cli
{

// One distinct reply to a search: the module's texts and the address it came from.
struct Answer {
    protocol::DeviceRow row;
    std::string sender;
    bool operator==(const Answer&) const = default;
};
using Answers = std::vector<Answer>;

// The rows of the answers, in their order.
std::vector<protocol::DeviceRow> rowsOf(const Answers& answers);

// Searches as the window does: broadcasts the discovery request from the host
// address and lists the replies, one per distinct reply and sender (two modules
// that answer alike are two), sorted by device ID as the device lists sort them.
class ModuleSearch
{
  public:
    // Opens the reply port and the command socket on the host address; a failure is
    // thrown as a CliError that says what helps.
    explicit ModuleSearch(const std::string& hostAddress);

    // Broadcasts the request and collects the replies for the wait.
    Answers search(std::chrono::milliseconds wait);
    // Broadcasts the request once a second until found accepts the answers so far
    // or the limit passes; returns the answers then.
    Answers searchUntil(const std::function<bool(const Answers&)>& found, std::chrono::milliseconds limit);

    protocol::ModuleLink& link() { return m_link; }

  private:
    static std::unique_ptr<ReplyCollector> openReplies(const std::string& hostAddress);
    void broadcastRequest();
    // Takes in the replies that arrived: new answers go to their sorted place.
    void collect(Answers& answers);

    protocol::ModuleLink m_link;
    std::unique_ptr<ReplyCollector> m_replies;
    protocol::CaptionOrder m_order;
};

} // namespace cli
