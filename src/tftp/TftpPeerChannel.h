#pragma once

#include "tftp/TftpServer.h"
#include "tftp/TftpTransferLoop.h"
#include "transport/UdpSocket.h"

#include <atomic>
#include <netinet/in.h>
#include <vector>

namespace tftp
{

// A transfer's own socket as its loop sees it. Unconnected, so that a stranger's
// datagram reaches the loop and is answered; one system call per window sent
// (sendmmsg) and one per datagram taken (recvmsg), when its runner sees it waiting.
// Bound at its first send to the address its peer's request came to: a peer that
// asked a second address of the host hears from that address, not the first.
class TftpPeerChannel final : public TransferChannel
{
  public:
    // Opens the socket; its port is picked at the first send, on localAddress (empty:
    // the system's choice of address).
    TftpPeerChannel(const TftpPeer& peer, std::string localAddress);

    int fd() const { return m_socket.fd(); }
    // The send side's last block has gone out (lastBlockSent()).
    bool lastSent() const { return m_lastSent.load(std::memory_order_acquire); }
    // Takes one waiting datagram of at most bufferSize bytes, without waiting; false when none waits.
    bool takeWaiting(std::size_t bufferSize, transport::Datagram& datagram);

    void sendToPeer(const char* data, std::size_t size) override;
    void sendWindowToPeer(std::span<const DataPacket> packets) override;
    void sendTo(const std::string& address, int port, const char* data, std::size_t size) override;
    void lastBlockSent() override { m_lastSent.store(true, std::memory_order_release); }

  private:
    // A failure to bind (the address has gone) fails the send.
    void bindOnce();

    transport::UdpSocket m_socket;
    std::string m_localAddress;
    bool m_bound = false;
    sockaddr_in m_peer{};
    std::atomic<bool> m_lastSent{false};
    std::vector<mmsghdr> m_messages;
    std::vector<iovec> m_vectors; // two per packet: header and bytes
};

} // namespace tftp
