/*
 * Sends one transfer's packets to its peer and takes what comes back. Each way of sending calls
 * bindOnce() first, so the first packet out fixes the local port. A lone packet goes out through
 * sendto and a window through sendmmsg, and both turn a failed call into an exception through
 * raiseSendError().
 */
#include "tftp/TftpPeerChannel.h"

#include "transport/NetworkErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>

namespace tftp
{

namespace
{

[[noreturn]] void raiseSendError(int error)
{
    if (error == EMSGSIZE)
        throw transport::DatagramTooBigError();
    transport::raiseSocketError(error);
}

} // namespace

TftpPeerChannel::TftpPeerChannel(const TftpPeer& peer, std::string localAddress)
    : m_localAddress(std::move(localAddress))
{
    const auto address = transport::parseIPv4(peer.address);
    if (!address)
        transport::raiseSocketError(EINVAL);
    m_peer.sin_family = AF_INET;
    m_peer.sin_addr = *address;
    m_peer.sin_port = htons(static_cast<std::uint16_t>(peer.port));
}

void TftpPeerChannel::bindOnce()
{
    // On the runner's thread, once the transfer has begun: a socket with no port
    // before then can have nothing waiting at it.
    if (m_bound)
        return;
    if (!m_localAddress.empty())
        m_socket.bind(m_localAddress, 0);
    // Set only after a bind that worked: a failed one throws past this line, and the next send
    // tries again.
    m_bound = true;
}

void TftpPeerChannel::sendToPeer(const char* data, std::size_t size)
{
    bindOnce();
    ssize_t sent = 0;
    do {
        sent = ::sendto(m_socket.fd(), data, size, 0, reinterpret_cast<const sockaddr*>(&m_peer), sizeof m_peer);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        raiseSendError(errno);
}

void TftpPeerChannel::sendWindowToPeer(std::span<const DataPacket> packets)
{
    bindOnce();
    // assign() clears what the last window left in the headers. Both arrays get their full size
    // before the loop, as each header keeps a pointer into m_vectors that a later resize could
    // leave dangling. Packet 3 uses vectors 6 and 7.
    m_messages.assign(packets.size(), {});
    m_vectors.resize(2 * packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        m_vectors[2 * i] = {const_cast<char*>(packets[i].header.data()), packets[i].header.size()};
        m_vectors[2 * i + 1] = {const_cast<char*>(packets[i].payload.data()), packets[i].payload.size()};
        msghdr& header = m_messages[i].msg_hdr;
        header.msg_name = &m_peer;
        header.msg_namelen = sizeof m_peer;
        header.msg_iov = &m_vectors[2 * i];
        header.msg_iovlen = 2;
    }
    // sendmmsg may take fewer packets than offered: if 5 of 8 go out, the next call starts at
    // packet 5 with 3 left. An empty window makes no call.
    for (std::size_t done = 0; done < packets.size();) {
        const int sent =
            ::sendmmsg(m_socket.fd(), m_messages.data() + done, static_cast<unsigned>(packets.size() - done), 0);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            raiseSendError(errno);
        done += static_cast<std::size_t>(sent);
    }
}

void TftpPeerChannel::sendTo(const std::string& address, int port, const char* data, std::size_t size)
{
    bindOnce();
    m_socket.sendTo(address, port, data, size);
}

bool TftpPeerChannel::takeWaiting(std::size_t bufferSize, transport::Datagram& datagram)
{
    return transport::receiveDatagramInto(m_socket.fd(), bufferSize, false, datagram);
}

} // namespace tftp
