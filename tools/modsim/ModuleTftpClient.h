#pragma once

#include <cstdint>
#include <string>

namespace transport
{
class UdpSocket;
} // namespace transport

// How a module's own TFTP client departs from a well-behaved one.
struct ClientQuirks {
    bool noFinalAck = false; // takes the last block and moves on without acknowledging it
    int duplicateAcks = 0;   // N > 0: every Nth ACK goes out twice, as a switch may repeat a datagram

    bool any() const { return noFinalAck || duplicateAcks > 0; }
};

// A boot loader's TFTP read, as plain as the modules': one request, lock-step ACKs
// from one socket, and the request or the last ACK sent again after a second of silence.
class ModuleTftpClient
{
  public:
    // blockSize > 0 asks for it with a "blksize" option.
    ModuleTftpClient(std::string host, int port, int blockSize, ClientQuirks quirks);

    // The file's bytes. Throws std::runtime_error saying why they did not arrive: an
    // ERROR from the host, silence, limitMs passed, or stopFd (if >= 0) readable.
    std::string fetch(const std::string& name, int limitMs, int stopFd);

  private:
    // Sends a new ACK (twice when the quirks say so) and keeps it as the packet to repeat.
    void acknowledge(transport::UdpSocket& socket, int port, std::uint16_t block);
    void send(transport::UdpSocket& socket, int port, const std::string& bytes) const;

    std::string m_host;
    int m_port;
    int m_blockSize;
    ClientQuirks m_quirks;
    std::string m_repeated; // what silence sends again: the request, then the last ACK
    int m_acksSent = 0;
};
