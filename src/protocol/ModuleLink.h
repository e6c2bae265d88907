#pragma once

#include "protocol/ExchangeSlots.h"
#include "protocol/Ports.h"
#include "transport/UdpClient.h"

#include <map>
#include <string>

namespace protocol
{

// The host's end of the exchange with the modules: the address it speaks from,
// the socket its commands leave by, and the slots that replies fill and
// commands read. The features that talk to modules share one.
class ModuleLink
{
  public:
    std::string hostAddress; // empty when the host has no adapter
    int commandPort = kCommandPort;
    ExchangeSlots exchangeSlots{};

    // Opens the command socket on the host address, closing the one open before. Bound there, broadcasts
    // leave through its adapter: also on a direct cable with no default route,
    // and beside a default route on another adapter.
    void open();
    // Broadcasts a command to every module's command port. A socket not yet
    // opened is opened on any address.
    void broadcast(const std::string& command);
    // Broadcasts a command through the adapter of another host address, for a
    // module that answered there: a socket is opened on that address the first time.
    void broadcastFrom(const std::string& address, const std::string& command);
    bool isOpen() const { return m_sender.isOpen(); }

  private:
    transport::UdpClient m_sender;
    std::map<std::string, transport::UdpClient> m_otherSenders; // by host address
};

} // namespace protocol
