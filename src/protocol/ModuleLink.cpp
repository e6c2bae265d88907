/*
 * Sends commands as UDP broadcasts, through one main socket or through a socket per other host
 * address, which is opened on first use and kept until open() clears them all.
 */
#include "protocol/ModuleLink.h"

namespace protocol
{

void ModuleLink::open()
{
    m_sender = transport::UdpClient(hostAddress);
    m_sender.open();
    m_otherSenders.clear();
}

void ModuleLink::broadcast(const std::string& command)
{
    m_sender.broadcast(commandPort, command);
}

void ModuleLink::broadcastFrom(const std::string& address, const std::string& command)
{
    // An empty address means no particular adapter, so the main socket serves.
    if (address.empty() || address == hostAddress) {
        broadcast(command);
        return;
    }
    auto sender = m_otherSenders.find(address);
    if (sender == m_otherSenders.end()) {
        transport::UdpClient opened(address);
        opened.open();
        sender = m_otherSenders.emplace(address, std::move(opened)).first;
    }
    sender->second.broadcast(commandPort, command);
}

} // namespace protocol
