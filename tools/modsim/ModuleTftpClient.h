#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace transport
{
struct Datagram;
class UdpSocket;
} // namespace transport

namespace modsim
{

// How a module's own TFTP client departs from a well-behaved one.
struct ClientQuirks {
    bool noFinalAck = false;        // takes the last block and moves on without acknowledging it
    int duplicateAcks = 0;          // N > 0: every Nth ACK goes out twice, as a switch may repeat a datagram
    bool duplicateRequests = false; // every read request goes out twice
    bool samePort = false;          // one client port for every file, as small IP stacks do

    bool any() const { return noFinalAck || duplicateAcks > 0 || duplicateRequests || samePort; }
};

// A boot loader's TFTP read, as plain as the modules': one request, lock-step ACKs
// from one socket, and the request or the last ACK sent again after a second of
// silence. The first port of the host to answer is the transfer's; anything else
// from the host (a doubled request's second transfer, or an earlier file's block
// sent again into a kept port) gets ERROR 5, as RFC 1350 says.
class ModuleTftpClient
{
  public:
    // blockSize > 0 asks for it with a "blksize" option.
    ModuleTftpClient(std::string host, int port, int blockSize, ClientQuirks quirks);
    ~ModuleTftpClient();
    ModuleTftpClient(const ModuleTftpClient&) = delete;
    ModuleTftpClient& operator=(const ModuleTftpClient&) = delete;

    // The file's bytes. Throws std::runtime_error saying why they did not arrive: an
    // ERROR from the host, silence, limitMs passed, or stopFd (if >= 0) readable.
    // With samePort every fetch of this client uses one socket.
    std::string fetch(const std::string& name, int limitMs, int stopFd);

  private:
    // Sends a new ACK (twice when the quirks say so) and keeps it as the packet to repeat.
    void acknowledge(transport::UdpSocket& socket, int port, std::uint16_t block);
    void send(transport::UdpSocket& socket, int port, const std::string& bytes) const;
    // The request, or a repeat of it: twice with duplicateRequests.
    void sendRequest(transport::UdpSocket& socket) const;
    // Answers what an earlier transfer left in a kept socket, before the next request.
    void refuseLeftovers(transport::UdpSocket& socket, transport::Datagram& datagram);
    void refuse(transport::UdpSocket& socket, int port);
    // A port of the host that served an earlier file, or that this client refused.
    bool isOldPort(int port) const;
    void rememberPort(int port);

    std::string m_host;
    int m_port;
    int m_blockSize;
    ClientQuirks m_quirks;
    std::unique_ptr<transport::UdpSocket> m_keptSocket; // samePort: the one socket, made on the first fetch
    std::vector<int> m_oldPorts;                        // samePort: the latest ports of earlier transfers
    std::string m_repeated;                             // what silence sends again: the request, then the last ACK
    int m_acksSent = 0;
};

} // namespace modsim
