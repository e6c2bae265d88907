/*
 * Runs a UDP listener whose handler appends each datagram to a list, while take() empties that
 * list from the caller's side; one mutex guards both.
 */
#include "cli/ReplyCollector.h"

#include "protocol/Ports.h"
#include "transport/UdpServer.h"

#include <utility>

namespace cli
{

ReplyCollector::ReplyCollector(const std::string& hostAddress)
{
    transport::UdpServer::Settings settings;
    settings.address = hostAddress;
    settings.port = protocol::kReplyPort;
    settings.broadcast = true;
    settings.receiveBufferBytes = 4 * 1024 * 1024; // a burst of replies from a large site
    m_server = std::make_unique<transport::UdpServer>(
        settings, transport::UdpServer::Handlers{[this](const transport::IncomingDatagram& datagram) {
            std::lock_guard lock(m_mutex);
            m_datagrams.push_back({std::string(datagram.bytes()), datagram.senderAddress()});
        }});
    m_server->start();
}

ReplyCollector::~ReplyCollector()
{
    // The handler captures this, so the listener stops before the members go.
    m_server->stop();
}

std::vector<ReplyCollector::Datagram> ReplyCollector::take()
{
    std::lock_guard lock(m_mutex);
    // Leaves an empty list behind, so each datagram is handed out once.
    return std::exchange(m_datagrams, {});
}

} // namespace cli
