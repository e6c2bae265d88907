#pragma once

#include "discovery/AnswerList.h"
#include "discovery/Search.h"
#include "protocol/ModuleLink.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace cli
{

using Answers = std::vector<discovery::Answer>;

// Searches as the window does, over one adapter or several: broadcasts the
// discovery request on each and lists the answers by the core's rules (one per
// module, sorted by device ID, at most AnswerList::kLimit), each with the adapter
// it came in on. Commands to a module leave through that adapter (send).
class ModuleSearch
{
  public:
    // Opens the reply port and the command socket; a failure is thrown as a
    // CliError that says what helps. The debug channel gets a line for each
    // datagram or reply turned away.
    ModuleSearch(std::vector<discovery::SearchAdapter> adapters, discovery::DebugSink debug);

    // Broadcasts the request and collects the answers for the wait.
    const Answers& search(std::chrono::milliseconds wait);
    // Broadcasts the request once a second until found accepts the answers so far
    // or the limit passes; returns the answers then.
    const Answers& searchUntil(const std::function<bool(const Answers&)>& found, std::chrono::milliseconds limit);

    // Answers left out of the last search by the list's limit.
    std::size_t leftOut() const { return m_list.leftOut(); }

    // Broadcasts a command through the adapter the module answered on; `what` names it in the error.
    void send(const discovery::Answer& module, const std::string& command, const std::string& what);

    // The slots commands are built from.
    protocol::ExchangeSlots& slots() { return m_link.exchangeSlots; }

  private:
    static protocol::ModuleLink openLink(const std::vector<discovery::SearchAdapter>& adapters);

    protocol::ModuleLink m_link;
    discovery::AnswerList m_list;
    discovery::QueuedSearch m_search; // last: its listener reads into the fields above
};

} // namespace cli
