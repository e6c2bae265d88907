#include "ModuleLink.h"

namespace protocol
{

void ModuleLink::open()
{
    m_sender = UdpClient(hostAddress);
    m_sender.open();
}

void ModuleLink::broadcast(const std::string& command)
{
    m_sender.broadcast(commandPort, command);
}

} // namespace protocol
