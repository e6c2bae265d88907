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

// Searches as the window does: broadcasts the discovery request from the host
// address and lists the replies, one row per distinct reply, sorted by device ID
// as the device lists sort them.
class ModuleSearch
{
  public:
    using Rows = std::vector<protocol::DeviceRow>;

    // Opens the reply port and the command socket on the host address; a failure is
    // thrown as a CliError that says what helps.
    explicit ModuleSearch(const std::string& hostAddress);

    // Broadcasts the request and collects the replies for the wait.
    Rows search(std::chrono::milliseconds wait);
    // Broadcasts the request once a second until found accepts the rows so far or
    // the limit passes; returns the rows then.
    Rows searchUntil(const std::function<bool(const Rows&)>& found, std::chrono::milliseconds limit);

    protocol::ModuleLink& link() { return m_link; }

  private:
    static std::unique_ptr<ReplyCollector> openReplies(const std::string& hostAddress);
    void broadcastRequest();
    // Takes in the replies that arrived: new rows go to their sorted place.
    void collect(Rows& rows);

    protocol::ModuleLink m_link;
    std::unique_ptr<ReplyCollector> m_replies;
    protocol::CaptionOrder m_order;
};

} // namespace cli
