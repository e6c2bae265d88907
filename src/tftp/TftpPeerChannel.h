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
// (sendmmsg) and one per datagram received (a blocking recvmsg, no poll).
//
// wake() ends a wait at once from any thread, for good: the flags given say why
// (the server is going away, or the peer has moved on).
class TftpPeerChannel final : public TransferIo
{
  public:
    // Opens the socket; the system picks its port at the first send.
    TftpPeerChannel(const TftpPeer& peer, const std::atomic<bool>& stopping, const std::atomic<bool>& movedOn);

    void wake();
    // The send side's last block has gone out (lastBlockSent()).
    bool lastSent() const { return m_lastSent.load(std::memory_order_acquire); }

    void sendToPeer(const char* data, std::size_t size) override;
    void sendWindowToPeer(std::span<const DataPacket> packets) override;
    void sendTo(const std::string& address, int port, const char* data, std::size_t size) override;
    Wait receive(int timeoutMs, std::size_t bufferSize, transport::Datagram& datagram) override;
    void lastBlockSent() override { m_lastSent.store(true, std::memory_order_release); }

  private:
    std::optional<Wait> interrupted() const;

    transport::UdpSocket m_socket;
    sockaddr_in m_peer{};
    const std::atomic<bool>& m_stopping;
    const std::atomic<bool>& m_movedOn;
    std::atomic<bool> m_lastSent{false};
    int m_timeoutMs = -1; // the socket's receive timeout as last set
    std::vector<mmsghdr> m_messages;
    std::vector<iovec> m_vectors; // two per packet: header and bytes
};

} // namespace tftp
