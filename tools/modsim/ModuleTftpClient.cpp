#include "ModuleTftpClient.h"

#include "DatagramLog.h"
#include "transport/UdpSocket.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace
{

constexpr int kRetryMs = 1000;
constexpr int kMaxSilentWaits = 5;
constexpr std::size_t kReceiveBuffer = 65536;

enum : std::uint16_t { OpRRQ = 1, OpDATA = 3, OpACK = 4, OpERROR = 5, OpOACK = 6 };

std::string number16(std::uint16_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::uint16_t readNumber16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

// The "blksize" value of an OACK; 512 without one.
std::size_t acknowledgedBlockSize(const std::string& oack)
{
    const std::string name = std::string("blksize") + '\0';
    const std::size_t at = oack.find(name, 2);
    return at == std::string::npos ? 512 : std::strtoul(oack.c_str() + at + name.size(), nullptr, 10);
}

} // namespace

ModuleTftpClient::ModuleTftpClient(std::string host, int port, int blockSize, ClientQuirks quirks)
    : m_host(std::move(host)), m_port(port), m_blockSize(blockSize), m_quirks(quirks)
{
}

void ModuleTftpClient::send(transport::UdpSocket& socket, int port, const std::string& bytes) const
{
    socket.sendTo(m_host, port, bytes.data(), bytes.size());
}

void ModuleTftpClient::acknowledge(transport::UdpSocket& socket, int port, std::uint16_t block)
{
    m_repeated = number16(OpACK) + number16(block);
    send(socket, port, m_repeated);
    if (m_quirks.duplicateAcks > 0 && ++m_acksSent % m_quirks.duplicateAcks == 0)
        send(socket, port, m_repeated);
}

std::string ModuleTftpClient::fetch(const std::string& name, int limitMs, int stopFd)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    transport::UdpSocket socket;
    m_repeated = number16(OpRRQ) + name + '\0' + "octet" + '\0';
    if (m_blockSize > 0)
        m_repeated += std::string("blksize") + '\0' + std::to_string(m_blockSize) + '\0';
    m_acksSent = 0;
    int transferPort = m_port; // the host answers from a port of the transfer's own
    bool answered = false;
    std::size_t blockSize = 512;
    std::uint16_t expected = 1;
    int silentWaits = 0;
    std::string received;
    transport::Datagram datagram;
    send(socket, m_port, m_repeated);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            throw std::runtime_error("still running after " + std::to_string(limitMs / 1000) + " s");
        if (!transport::waitReadable(socket.fd(), static_cast<int>(std::min<long long>(left, kRetryMs)), stopFd)) {
            if (++silentWaits > kMaxSilentWaits)
                throw std::runtime_error("no answer from the host after " + std::to_string(kMaxSilentWaits) +
                                         " repeats");
            send(socket, transferPort, m_repeated);
            continue;
        }
        if (stopFd >= 0 && transport::waitReadable(stopFd, 0))
            throw std::runtime_error("simulator stopping");
        if (!transport::receiveDatagramInto(socket.fd(), kReceiveBuffer, false, datagram) || datagram.bytes.size() < 4)
            continue;
        if (datagram.peerIP != m_host || (answered && datagram.peerPort != transferPort))
            continue; // not this transfer's
        answered = true;
        transferPort = datagram.peerPort;
        silentWaits = 0;
        const std::string& bytes = datagram.bytes;
        switch (readNumber16(bytes, 0)) {
        case OpERROR:
            throw std::runtime_error("the host sent ERROR " + std::to_string(readNumber16(bytes, 2)) + ": " +
                                     printable(bytes.c_str() + 4));
        case OpOACK:
            if (expected == 1) {
                blockSize = acknowledgedBlockSize(bytes);
                acknowledge(socket, transferPort, 0);
            }
            break;
        case OpDATA: {
            const std::uint16_t block = readNumber16(bytes, 2);
            if (block != expected) {
                if (block == static_cast<std::uint16_t>(expected - 1))
                    send(socket, transferPort, m_repeated); // our ACK was lost
                break;
            }
            received.append(bytes, 4);
            const bool last = bytes.size() - 4 < blockSize;
            if (last && m_quirks.noFinalAck)
                return received;
            acknowledge(socket, transferPort, block);
            ++expected;
            if (last)
                return received;
            break;
        }
        default:
            break;
        }
    }
}
