#include "ModuleLink.h"

namespace protocol
{

void ModuleLink::open()
{
    m_sender.setActive(false);
    m_sender.localAddress = hostAddress;
    m_sender.setActive(true);
}

void ModuleLink::broadcast(const std::string& command)
{
    m_sender.sendBroadcast(command, commandPort);
}

} // namespace protocol
