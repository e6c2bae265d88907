/*
 * Reads one file per call over TFTP: fetch sends a read request, then answers each DATA block in
 * turn until one arrives shorter than the agreed block size. m_repeated holds the current request
 * or ACK, and both silence and a block received twice send it again. A client that keeps its
 * socket between fetches also remembers the ports of earlier transfers, so their late blocks are
 * refused instead of starting the new file. Failures leave fetch as exceptions.
 */
#include "ModuleTftpClient.h"

#include "DatagramLog.h"
#include "transport/UdpSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace modsim
{

namespace
{

constexpr int kRetryMs = 1000;
// The sixth silent wait in a row gives up, so a dead host costs about six seconds unless the
// deadline comes first.
constexpr int kMaxSilentWaits = 5;
constexpr std::size_t kReceiveBuffer = 65536;

enum : std::uint16_t { OpRRQ = 1, OpDATA = 3, OpACK = 4, OpERROR = 5, OpOACK = 6 };

std::string number16(std::uint16_t value)
{
    // High byte first, as TFTP numbers travel: block 258 becomes the bytes 1 and 2.
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::uint16_t readNumber16(const std::string& bytes, std::size_t at)
{
    // Without the unsigned casts a byte above 0x7F would be sign-extended where char is signed.
    // Callers check that at + 1 lies within bytes.
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

// The "blksize" value of an OACK; 512 without one.
std::size_t acknowledgedBlockSize(const std::string& oack)
{
    const std::string name = std::string("blksize") + '\0';
    // The search starts behind the opcode and includes the name's NUL, so the value begins right
    // after the match: at offset 10 when blksize is the first option. strtoul stops at the NUL
    // that ends the value.
    const std::size_t at = oack.find(name, 2);
    return at == std::string::npos ? 512 : std::strtoul(oack.c_str() + at + name.size(), nullptr, 10);
}

} // namespace

ModuleTftpClient::ModuleTftpClient(std::string host, int port, int blockSize, ClientQuirks quirks)
    : m_host(std::move(host)), m_port(port), m_blockSize(blockSize), m_quirks(quirks)
{
}

ModuleTftpClient::~ModuleTftpClient() = default;

void ModuleTftpClient::send(transport::UdpSocket& socket, int port, const std::string& bytes) const
{
    socket.sendTo(m_host, port, bytes.data(), bytes.size());
}

void ModuleTftpClient::sendRequest(transport::UdpSocket& socket) const
{
    // Repeats go to the listening port too, since the transfer's own port is unknown until the
    // host answers.
    send(socket, m_port, m_repeated);
    if (m_quirks.duplicateRequests)
        send(socket, m_port, m_repeated);
}

bool ModuleTftpClient::isOldPort(int port) const
{
    return std::find(m_oldPorts.begin(), m_oldPorts.end(), port) != m_oldPorts.end();
}

void ModuleTftpClient::rememberPort(int port)
{
    constexpr std::size_t kRemembered = 16;
    if (!m_quirks.samePort || isOldPort(port))
        return;
    if (m_oldPorts.size() == kRemembered)
        m_oldPorts.erase(m_oldPorts.begin());
    m_oldPorts.push_back(port);
}

void ModuleTftpClient::refuse(transport::UdpSocket& socket, int port)
{
    // Remembered so that a later fetch on the kept socket does not take this port's blocks for its
    // own answer.
    rememberPort(port);
    send(socket, port, number16(OpERROR) + number16(5) + "Unknown transfer ID" + '\0');
}

void ModuleTftpClient::refuseLeftovers(transport::UdpSocket& socket, transport::Datagram& datagram)
{
    // The zero timeout drains only what has already arrived. This has to happen before the new
    // request goes out, or its answer could be refused as a leftover.
    while (transport::waitReadable(socket.fd(), 0) &&
           transport::receiveDatagramInto(socket.fd(), kReceiveBuffer, false, datagram))
        if (datagram.peerIP == m_host && datagram.peerPort != m_port && datagram.bytes.size() >= 4 &&
            readNumber16(datagram.bytes, 0) != OpERROR)
            refuse(socket, datagram.peerPort);
}

void ModuleTftpClient::acknowledge(transport::UdpSocket& socket, int port, std::uint16_t block)
{
    m_repeated = number16(OpACK) + number16(block);
    send(socket, port, m_repeated);
    // With duplicateAcks at 3, the 3rd, 6th and 9th ACK of a fetch go out twice. The ACK of an
    // OACK counts; repeats sent by fetch do not.
    if (m_quirks.duplicateAcks > 0 && ++m_acksSent % m_quirks.duplicateAcks == 0)
        send(socket, port, m_repeated);
}

std::string ModuleTftpClient::fetch(const std::string& name, int limitMs, int stopFd)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    std::unique_ptr<transport::UdpSocket> ownSocket;
    // With samePort the socket outlives this call; otherwise ownSocket closes it on return or
    // throw.
    std::unique_ptr<transport::UdpSocket>& held = m_quirks.samePort ? m_keptSocket : ownSocket;
    if (!held)
        held = std::make_unique<transport::UdpSocket>();
    transport::UdpSocket& socket = *held;
    transport::Datagram datagram;
    refuseLeftovers(socket, datagram);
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
    // The transfer's port is an earlier one once this fetch ends, however it ends.
    struct Remember {
        ModuleTftpClient& client;
        const bool& answered;
        const int& port;
        ~Remember()
        {
            // Without an answer transferPort is still m_port, which must not enter the list of old
            // ports.
            if (answered)
                client.rememberPort(port);
        }
    } remember{*this, answered, transferPort};
    sendRequest(socket);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            throw std::runtime_error("still running after " + std::to_string(limitMs / 1000) + " s");
        // The wait is cut to the time left, so 300 ms before the deadline it lasts 300 ms, not a
        // full second.
        if (!transport::waitReadable(socket.fd(), static_cast<int>(std::min<long long>(left, kRetryMs)), stopFd)) {
            if (++silentWaits > kMaxSilentWaits)
                throw std::runtime_error("no answer from the host after " + std::to_string(kMaxSilentWaits) +
                                         " repeats");
            if (answered)
                send(socket, transferPort, m_repeated);
            else
                sendRequest(socket);
            continue;
        }
        // Checked before receiving, so a stop ends the fetch even while blocks keep arriving.
        if (stopFd >= 0 && transport::waitReadable(stopFd, 0))
            throw std::runtime_error("simulator stopping");
        if (!transport::receiveDatagramInto(socket.fd(), kReceiveBuffer, false, datagram) || datagram.bytes.size() < 4)
            continue;
        if (datagram.peerIP != m_host)
            continue;
        // Strays do not reset silentWaits. An ERROR among them gets no reply, which keeps two ends
        // from answering each other's errors forever.
        if ((answered && datagram.peerPort != transferPort) || (!answered && isOldPort(datagram.peerPort))) {
            if (readNumber16(datagram.bytes, 0) != OpERROR)
                refuse(socket, datagram.peerPort); // not this transfer's
            continue;
        }
        answered = true;
        transferPort = datagram.peerPort;
        silentWaits = 0;
        const std::string& bytes = datagram.bytes;
        switch (readNumber16(bytes, 0)) {
        case OpERROR:
            throw std::runtime_error("the host sent ERROR " + std::to_string(readNumber16(bytes, 2)) + ": " +
                                     printable(bytes.c_str() + 4));
        case OpOACK:
            // ACK 0 asks for block 1. Once block 1 is in, a late OACK is ignored, as the block
            // size must not change midway.
            if (expected == 1) {
                blockSize = acknowledgedBlockSize(bytes);
                acknowledge(socket, transferPort, 0);
            }
            break;
        case OpDATA: {
            const std::uint16_t block = readNumber16(bytes, 2);
            if (block != expected) {
                // The cast matters when numbers wrap: after block 65535 expected is 0, and
                // expected - 1 as an int would be -1, matching no block.
                if (block == static_cast<std::uint16_t>(expected - 1))
                    send(socket, transferPort, m_repeated); // our ACK was lost
                break;
            }
            received.append(bytes, 4);
            // A file of exactly 1024 bytes in 512-byte blocks therefore ends with an empty third
            // block.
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

} // namespace modsim
