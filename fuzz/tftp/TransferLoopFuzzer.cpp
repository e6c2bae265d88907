// The transfer loop's packet handling, bytes in and bytes out: the input is a
// script of what the peer (or a stranger) does at each wait, and after how long
// (on a clock of the script's own, so runs replay exactly). The loop must end
// when the script does, never send more than one packet per wait and two packets
// per answered wait, and keep its end rules: the send side succeeds only after
// reading the whole stream, the receive side only with a short last block.
#include "tftp/TftpTransferLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

const std::string PeerIP = "127.0.0.1";
constexpr int PeerPort = 40000;

class FuzzIo final : public tftp::TransferIo
{
  public:
    FuzzIo(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::string lastSent;
    std::size_t sends = 0, waits = 0;

    Clock::time_point now() const override { return m_now; }

    void sendToPeer(const char* data, std::size_t size) override
    {
        lastSent.assign(data, size);
        ++sends;
    }
    void sendTo(const std::string&, int port, const char* data, std::size_t size) override
    {
        if (port == PeerPort || size < 4 || tftp::readU16(data) != tftp::OpERROR || tftp::readU16(data + 2) != 5)
            std::abort(); // only strangers hear from here, and only code 5
    }
    Wait receive(int timeoutMs, std::size_t bufferSize, transport::Datagram& datagram) override
    {
        ++waits;
        if (m_pos + 2 > m_size)
            return Wait::Stopped;
        const std::uint8_t kind = m_data[m_pos++];
        std::size_t length = m_data[m_pos++];
        // Up to 420 ms pass before each datagram; a few in a row cross the duplicate-ACK window.
        const int afterMs = std::min((kind / 6) * 10, timeoutMs - 1); // within the wait
        length = std::min(length, m_size - m_pos);
        datagram.peerIP = PeerIP;
        datagram.peerPort = PeerPort;
        datagram.truncated = false;
        const std::uint16_t pendingNumber = lastSent.size() >= 4 ? tftp::readU16(lastSent.data() + 2) : 0;
        if (kind % 6 == 0) {
            m_now += std::chrono::milliseconds(timeoutMs);
            return Wait::Silence;
        }
        m_now += std::chrono::milliseconds(afterMs);
        switch (kind % 6) {
        case 1: // raw bytes from the peer
            datagram.bytes.assign(reinterpret_cast<const char*>(m_data + m_pos), length);
            break;
        case 2: // the same from a stranger
            datagram.bytes.assign(reinterpret_cast<const char*>(m_data + m_pos), length);
            datagram.peerPort = PeerPort + 1;
            break;
        case 3: // the ACK that answers the pending packet
            datagram.bytes = tftp::buildAck(pendingNumber);
            length = 0;
            break;
        case 4: { // the next DATA block, with length * 4 bytes of payload
            datagram.bytes.assign(4 + length * 4, 'x');
            tftp::putHeader(datagram.bytes.data(), tftp::OpDATA, static_cast<std::uint16_t>(pendingNumber + 1));
            length = 0;
            break;
        }
        default: // an oversized datagram
            datagram.bytes.assign(std::min<std::size_t>(bufferSize, 64), 'y');
            datagram.truncated = true;
            break;
        }
        m_pos += length;
        if (datagram.bytes.size() > bufferSize) { // as the socket does with a larger datagram
            datagram.bytes.resize(bufferSize);
            datagram.truncated = true;
        }
        return Wait::Datagram;
    }

  private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    Clock::time_point m_now{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const bool sending = data[0] & 1;
    const std::int32_t blockSizes[] = {0, 100, 512, 1024, 8, -1, 1428, 70000};
    const std::int32_t blockSize = blockSizes[(data[0] >> 1) & 7];
    const std::size_t fileSize = static_cast<std::size_t>(data[1]) * 37;
    transport::MemoryStream stream(std::string(sending ? fileSize : 0, 'f'));

    tftp::TftpTransferLoop loop(sending, stream, blockSize, PeerIP, PeerPort);
    FuzzIo io(data + 2, size - 2);
    const tftp::TransferOutcome outcome = loop.run(io);
    if (outcome.acknowledged && !outcome.complete)
        std::abort();
    if (sending && outcome.complete && stream.position() != stream.size())
        std::abort(); // the send side completes only after reading the whole stream
    if (!sending && stream.size() > static_cast<std::int64_t>(io.waits) * loop.bufferSize())
        std::abort();
    if (io.sends > io.waits + 2)
        std::abort(); // lock-step: one send per wait (plus the first, and a failure's ERROR)
    return 0;
}
