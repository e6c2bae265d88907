#include "UdpClient.h"

#include <utility>

void UdpClient::setActive(bool active)
{
    if (!active)
        m_socket.reset();
    else
        socket();
}

UdpSocket& UdpClient::socket()
{
    if (!m_socket) {
        UdpSocket opened;
        if (!localAddress.empty())
            opened.bind(localAddress, 0);
        m_socket.emplace(std::move(opened)); // a failed bind leaves it closed: the next use tries again
    }
    return *m_socket;
}

void UdpClient::sendBroadcast(const std::string& bytes, int port)
{
    UdpSocket& s = socket();
    s.setBroadcast(true);
    s.sendTo("255.255.255.255", port, bytes.data(), bytes.size());
}

void UdpClient::send(const std::string& bytes)
{
    send(bytes.data(), bytes.size());
}

void UdpClient::send(const char* data, std::size_t size)
{
    UdpSocket& s = socket();
    if (broadcastEnabled)
        s.setBroadcast(true);
    s.sendTo(host, port, data, size);
}

void UdpClient::sendTo(const std::string& address, int port, const char* data, std::size_t size)
{
    socket().sendTo(address, port, data, size);
}

bool UdpClient::receiveInto(Datagram& datagram, int wakeFd)
{
    UdpSocket& s = socket();
    if (!waitReadable(s.fd(), receiveTimeoutMs, wakeFd))
        return false;
    return receiveDatagramInto(s.fd(), static_cast<std::size_t>(bufferSize), false, datagram);
}

int UdpClient::localPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}
