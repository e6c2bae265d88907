/*
 * Sends and receives datagrams through one UDP socket that opens on first use. The sends and
 * ReceiveInto() all go through socket(), so replies arrive at the port the request left from.
 * SetActive(false) drops the socket; the next use opens a new one with the BoundIP of that moment.
 */
#include "IdUDPClient.h"

#include <utility>

void TIdUDPClient::SetActive(bool active)
{
    if (!active)
        m_socket.reset();
    else
        socket();
}

UdpSocket& TIdUDPClient::socket()
{
    if (!m_socket) {
        UdpSocket opened;
        if (!BoundIP.empty())
            opened.bind(BoundIP, 0);
        m_socket.emplace(std::move(opened)); // a failed bind leaves it closed: the next use tries again
    }
    return *m_socket;
}

void TIdUDPClient::SendBroadcast(const std::string& bytes, int port)
{
    UdpSocket& s = socket();
    // Without this the system refuses a send to 255.255.255.255.
    s.setBroadcast(true);
    s.sendTo("255.255.255.255", port, bytes.data(), bytes.size());
}

void TIdUDPClient::Send(const std::string& bytes)
{
    Send(bytes.data(), bytes.size());
}

void TIdUDPClient::Send(const char* data, std::size_t size)
{
    UdpSocket& s = socket();
    if (BroadcastEnabled)
        s.setBroadcast(true);
    s.sendTo(Host, Port, data, size);
}

void TIdUDPClient::SendTo(const std::string& address, int port, const char* data, std::size_t size)
{
    socket().sendTo(address, port, data, size);
}

bool TIdUDPClient::ReceiveInto(Datagram& datagram, int wakeFd)
{
    UdpSocket& s = socket();
    if (!waitReadable(s.fd(), ReceiveTimeout, wakeFd))
        return false;
    return receiveDatagramInto(s.fd(), static_cast<std::size_t>(BufferSize), false, datagram);
}

int TIdUDPClient::LocalPort() const
{
    // Does not open the socket just to ask for its port.
    return m_socket ? m_socket->localPort() : 0;
}
