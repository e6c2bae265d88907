#include "cli/ReplyCollector.h"

#include "protocol/Ports.h"
#include "transport/UdpServer.h"

#include <utility>

namespace cli
{

ReplyCollector::ReplyCollector(const std::string& hostAddress) : m_server(std::make_unique<UdpServer>())
{
    m_server->deliverOnListenerThread = true;
    m_server->broadcastEnabled = true;
    m_server->receiveBufferSize = 4 * 1024 * 1024; // a burst of replies from a large site
    UdpBinding& binding = m_server->addBinding();
    binding.address = hostAddress;
    binding.port = protocol::kReplyPort;
    m_server->onDatagram = [this](Stream& data, UdpBinding&) {
        std::string bytes(static_cast<std::size_t>(data.size()), '\0');
        bytes.resize(data.read(bytes.data(), bytes.size()));
        std::lock_guard lock(m_mutex);
        m_datagrams.push_back(std::move(bytes));
    };
    m_server->setActive(true);
}

ReplyCollector::~ReplyCollector()
{
    m_server->setActive(false);
}

std::vector<std::string> ReplyCollector::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_datagrams, {});
}

} // namespace cli
