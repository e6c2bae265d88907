/*
 * Creates the socket on first use: sending and receiving both go through socket(), which binds it
 * beforehand when a local address was given.
 */
#include "UdpClient.h"

#include <utility>

UdpSocket& UdpClient::socket()
{
    if (!m_socket) {
        UdpSocket opened;
        if (!m_localAddress.empty())
            opened.bind(m_localAddress, 0);
        m_socket.emplace(std::move(opened)); // a failed bind leaves it closed: the next use tries again
    }
    return *m_socket;
}

void UdpClient::broadcast(int port, std::string_view bytes)
{
    UdpSocket& s = socket();
    // Without this option the kernel refuses a send to the broadcast address; it stays set for
    // later sends.
    s.setBroadcast(true);
    s.sendTo("255.255.255.255", port, bytes.data(), bytes.size());
}

void UdpClient::sendTo(const std::string& address, int port, std::string_view bytes)
{
    socket().sendTo(address, port, bytes.data(), bytes.size());
}

bool UdpClient::receive(Datagram& datagram, std::size_t maxBytes, int timeoutMs, int wakeFd)
{
    UdpSocket& s = socket();
    if (!waitReadable(s.fd(), timeoutMs, wakeFd))
        return false;
    return receiveDatagramInto(s.fd(), maxBytes, false, datagram);
}

int UdpClient::localPort() const
{
    // Does not open the socket, so asking early has no side effect.
    return m_socket ? m_socket->localPort() : 0;
}
