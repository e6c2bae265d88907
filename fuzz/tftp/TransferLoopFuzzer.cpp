// The transfer loop's packet handling, bytes in and bytes out: the input picks the
// request's options (block size, window size, timeout, tsize) and then scripts what
// the peer (or a stranger) does at each wait, and after how long (on a clock of the
// script's own, so runs replay exactly). ACKs may name any block of the window,
// repeat, come late or out of order. The loop must end when the script does and keep
// its rules: every DATA block carries the file's bytes for its number; no block goes
// out beyond the window after the highest ACK; the send side succeeds only after
// reading the whole stream and counts as acknowledged only after the peer's ACK of the
// last block; the receive side succeeds only with a short last block. The file served
// may be rewritten or cut between two waits: a transfer whose file changed before its
// last block went out must not succeed. Sends may fail: a transfer whose last block
// never left must not succeed. What the peer repeats buys nothing: a datagram that
// acknowledges no new block sends no DATA, and blocks go out again at most once a
// wait, apart from the resend at a wait's end.
//
// Each run is cheap, so that millions of them fit in minutes: the file is a few KiB
// read in place, the script is bounded, packets are checked where they lie.
#include "tftp/TftpTransferLoop.h"

#include "transport/NetworkErrors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace
{

const std::string PeerIP = "127.0.0.1";
constexpr int PeerPort = 40000;
// Enough for windows to slide, be lost and resent many times over; longer scripts
// only make a run slower.
constexpr std::size_t kMaxWaits = 256;

// The largest file served, once: each run serves a prefix of it.
const std::string& fileBytes()
{
    static const std::string bytes = [] {
        std::string all(255 * 37, '\0');
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
        return all;
    }();
    return bytes;
}

// The file served, over the shared bytes: the script may rewrite it (its time stamp
// moves) or cut it. The receive side's bytes are only counted.
class FuzzStream final : public transport::Stream
{
  public:
    FuzzStream(std::int64_t size, bool isFile) : m_size(size), m_isFile(isFile) {}

    std::size_t read(void* buffer, std::size_t count) override
    {
        const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(m_size - position(), 0, count));
        std::memcpy(buffer, fileBytes().data() + position(), n);
        setPosition(position() + static_cast<std::int64_t>(n));
        return n;
    }
    void write(const void*, std::size_t count) override
    {
        setPosition(position() + static_cast<std::int64_t>(count));
        m_size = std::max(m_size, position());
    }
    std::int64_t size() const override { return m_size; }
    void seek(std::int64_t position) override { setPosition(position); }
    std::optional<transport::FileState> fileState() const override
    {
        if (!m_isFile)
            return std::nullopt;
        return transport::FileState{.size = m_size, .modifiedNs = m_rewrites};
    }

    void rewrite() { ++m_rewrites; }
    void cut(std::int64_t size) { m_size = std::min(m_size, size); }

  private:
    std::int64_t m_size;
    const bool m_isFile;
    std::int64_t m_rewrites = 0;
};

class FuzzIo final : public tftp::TransferIo
{
  public:
    FuzzIo(const std::uint8_t* data, std::size_t size, FuzzStream& file, std::int64_t blockSize, std::int64_t fileSize,
           int window, std::chrono::milliseconds wait)
        : m_data(data), m_size(std::min(size, 2 * kMaxWaits)), m_file(file), m_blockSize(blockSize),
          m_fileSize(fileSize), m_window(window), m_wait(wait)
    {
    }

    std::size_t sends = 0, waits = 0;
    bool lastAcknowledged = false;      // an ACK for the last block reached the loop after that block went out
    bool changedBeforeLastSent = false; // before the last block was first sent (or a send of it tried)
    bool lastLeft = false;              // the last block went out in a send that succeeded

    Clock::time_point now() const override { return m_now; }

    void sendToPeer(const char* data, std::size_t size) override
    {
        failIfDue();
        ++sends;
        if (size >= 4 && tftp::readU16(data) == tftp::OpDATA)
            checkData(tftp::readU16(data + 2), std::string_view(data + 4, size - 4));
        if (size >= 2 && tftp::readU16(data) != tftp::OpERROR)
            m_lastNumber = size >= 4 ? tftp::readU16(data + 2) : 0;
    }
    void sendWindowToPeer(std::span<const DataPacket> packets) override
    {
        if (packets.empty())
            std::abort();
        // Read from the file by now, whether or not the send succeeds: a change from
        // here on cannot reach the peer.
        m_lastTried = m_lastTried || tftp::readU16(packets.back().header.data() + 2) == m_fileSize / m_blockSize + 1;
        failIfDue();
        if (m_cause == Cause::Datagram && !m_newAck && m_highestSent > 0)
            std::abort(); // a datagram that acknowledged nothing new made DATA go out
        if (tftp::readU16(packets[0].header.data() + 2) <= m_highestSent) { // blocks the peer had before
            if (m_cause != Cause::WaitEnded && m_resentAt && m_now - *m_resentAt < m_wait)
                std::abort(); // again within a wait, other than at its end
            m_resentAt = m_now;
        }
        for (const DataPacket& packet : packets) {
            ++sends;
            if (packet.header.size() != 4 || tftp::readU16(packet.header.data()) != tftp::OpDATA)
                std::abort();
            m_lastNumber = tftp::readU16(packet.header.data() + 2);
            checkData(m_lastNumber, packet.payload);
            lastLeft = lastLeft || m_lastNumber == m_fileSize / m_blockSize + 1;
        }
    }
    void sendTo(const std::string&, int port, const char* data, std::size_t size) override
    {
        if (port == PeerPort || size < 4 || tftp::readU16(data) != tftp::OpERROR || tftp::readU16(data + 2) != 5)
            std::abort(); // only strangers hear from here, and only code 5
    }
    Wait receive(int timeoutMs, std::size_t bufferSize, transport::Datagram& datagram) override
    {
        ++waits;
        std::uint8_t kind = 0;
        std::size_t length = 0;
        for (;;) {
            if (m_pos + 2 > m_size)
                return Wait::Stopped;
            kind = m_data[m_pos++];
            length = m_data[m_pos++];
            if (kind % 8 == 7 && kind / 8 == 2) { // the next sends to the peer fail
                m_failing = length % 5;
                continue;
            }
            if (kind % 8 != 7 || kind / 8 > 1)
                break;
            // The file is rewritten or cut between two datagrams.
            const std::optional<transport::FileState> before = m_file.fileState();
            if (kind / 8 == 0)
                m_file.rewrite();
            else
                m_file.cut(static_cast<std::int64_t>(length) * 37);
            if (m_file.fileState() != before && !m_lastTried)
                changedBeforeLastSent = true;
        }
        // Up to 310 ms pass before each datagram, within the wait: some in a row outlast a wait.
        const int afterMs = std::min((kind / 8) * 10, timeoutMs - 1); // within the wait
        length = std::min(length, m_size - m_pos);
        datagram.peerIP = PeerIP;
        datagram.peerPort = PeerPort;
        datagram.truncated = false;
        const std::uint16_t lastNumber = m_lastNumber;
        m_cause = Cause::Other;
        switch (kind % 8) {
        case 0:
            m_now += std::chrono::milliseconds(timeoutMs);
            m_cause = Cause::WaitEnded;
            return Wait::Silence;
        case 6:
            return Wait::MovedOn;
        default:
            break;
        }
        m_now += std::chrono::milliseconds(afterMs);
        switch (kind % 8) {
        case 1: // raw bytes from the peer
            datagram.bytes.assign(reinterpret_cast<const char*>(m_data + m_pos), length);
            break;
        case 2: // the same from a stranger
            datagram.bytes.assign(reinterpret_cast<const char*>(m_data + m_pos), length);
            datagram.peerPort = PeerPort + 1;
            break;
        case 3: // an ACK for the last packet sent, or for one up to 7 blocks before it
            datagram.bytes = tftp::buildAck(static_cast<std::uint16_t>(lastNumber - (length & 7)));
            length = 0;
            break;
        case 4: { // the next DATA block, with length * 4 bytes of payload
            datagram.bytes.assign(4 + length * 4, 'x');
            tftp::putHeader(datagram.bytes.data(), tftp::OpDATA, static_cast<std::uint16_t>(lastNumber + 1));
            length = 0;
            break;
        }
        case 5: // an oversized datagram
            datagram.bytes.assign(std::min<std::size_t>(bufferSize, 64), 'y');
            datagram.truncated = true;
            break;
        default: // the peer's ERROR (7 and 15 change the file instead, above)
            datagram.bytes = tftp::buildError(tftp::TftpErrorCode::UnknownTransferID, "no");
            length = 0;
            break;
        }
        m_pos += length;
        if (datagram.bytes.size() > bufferSize) { // as the socket does with a larger datagram
            datagram.bytes.resize(bufferSize);
            datagram.truncated = true;
        }
        noteAck(datagram);
        m_cause = Cause::Datagram;
        return Wait::Datagram;
    }

  private:
    // What the loop is answering when it sends: its start, a datagram, a wait's end.
    enum class Cause { Begin, Datagram, WaitEnded, Other };

    void failIfDue()
    {
        if (m_failing == 0)
            return;
        --m_failing;
        throw transport::SocketError(ENOBUFS);
    }
    // Blocks are fewer than 65536 here, so a DATA or ACK number is the block's count.
    void checkData(std::int64_t block, std::string_view payload)
    {
        const std::int64_t offset = (block - 1) * m_blockSize;
        if (block == 0 || offset > m_fileSize)
            std::abort();
        const auto expected = static_cast<std::size_t>(std::min(m_blockSize, m_fileSize - offset));
        if (payload.size() != expected)
            std::abort();
        if (std::memcmp(payload.data(), fileBytes().data() + offset, expected) != 0)
            std::abort();
        if (block > m_acked + m_window)
            std::abort(); // beyond the window
        m_highestSent = std::max(m_highestSent, block);
    }
    void noteAck(const transport::Datagram& datagram)
    {
        m_newAck = false;
        if (datagram.truncated || datagram.peerPort != PeerPort || datagram.bytes.size() < 4 ||
            tftp::readU16(datagram.bytes.data()) != tftp::OpACK)
            return;
        const std::int64_t block = tftp::readU16(datagram.bytes.data() + 2);
        if (block > m_highestSent)
            return;
        m_newAck = block > m_acked;
        m_acked = std::max(m_acked, block);
        if (block == m_fileSize / m_blockSize + 1)
            lastAcknowledged = true;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    FuzzStream& m_file;
    std::int64_t m_blockSize, m_fileSize;
    int m_window;
    std::chrono::milliseconds m_wait;
    std::int64_t m_acked = 0, m_highestSent = 0;
    int m_failing = 0; // sends to the peer still to fail
    Cause m_cause = Cause::Begin;
    bool m_newAck = false;    // the last datagram acknowledged a block not acknowledged before
    bool m_lastTried = false; // a send with the last block was made, whether it succeeded or not
    std::optional<Clock::time_point> m_resentAt;
    std::uint16_t m_lastNumber = 0; // of the last DATA, ACK or OACK sent (an OACK's is its first option's bytes)
    Clock::time_point m_now{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const bool sending = data[0] & 1;
    const std::int32_t blockSizes[] = {0, 100, 512, 1024, 8, -1, 1428, 70000};
    const std::int32_t windowSizes[] = {0, 1, 2, 4, 8, 16, 64, 1000};
    tftp::RequestOptions asked;
    asked.firstIsBlksize = data[2] & 1;
    if (const std::int32_t blockSize = blockSizes[(data[0] >> 1) & 7]; blockSize != 0)
        asked.blockSize = asked.firstIsBlksize || blockSize >= 8 ? blockSize : 8;
    if (const std::int32_t window = windowSizes[(data[0] >> 4) & 7]; window != 0)
        asked.windowSize = window;
    if (data[2] & 2)
        asked.transferSize = 0;
    if (data[2] & 4)
        asked.timeout = 1 + (data[2] >> 3);
    const std::size_t fileSize = static_cast<std::size_t>(data[1]) * 37;
    FuzzStream stream(sending ? static_cast<std::int64_t>(fileSize) : 0, sending);

    const tftp::Negotiated used = tftp::negotiate(asked, sending, static_cast<std::int64_t>(fileSize));
    if (used.blockSize < tftp::kMinBlockSize || used.blockSize > tftp::kMaxBlockSize || used.windowSize < 1 ||
        used.windowSize > tftp::kMaxWindowSize || (!sending && used.windowSize != 1))
        std::abort();
    tftp::TftpTransferLoop loop(sending, stream, asked, PeerIP, PeerPort);
    const std::chrono::milliseconds wait =
        used.timeout > 0 ? std::chrono::seconds(used.timeout) : tftp::TransferTiming{}.resendWait;
    FuzzIo io(data + 3, size - 3, stream, used.blockSize, static_cast<std::int64_t>(fileSize), used.windowSize, wait);
    const tftp::TransferOutcome outcome = loop.run(io);
    if (outcome.acknowledged && !outcome.complete)
        std::abort();
    if (sending && outcome.complete && stream.position() != static_cast<std::int64_t>(fileSize))
        std::abort(); // the send side completes only after reading the whole file, as it was at the start
    if (sending && outcome.acknowledged && !io.lastAcknowledged)
        std::abort();
    if (sending && outcome.complete && io.changedBeforeLastSent)
        std::abort(); // a file that changed while served never reaches the peer as complete
    if (sending && outcome.complete && !io.lastLeft)
        std::abort(); // nor does one whose last block never left
    if (!sending && stream.size() > static_cast<std::int64_t>(io.waits) *
                                        (outcome.blockSize + static_cast<std::int64_t>(tftp::kHeaderSize)))
        std::abort();
    // One window per wait (plus the first, the OACK, and a failure's ERROR).
    if (io.sends > (io.waits + 1) * static_cast<std::size_t>(used.windowSize) + 2)
        std::abort();
    return 0;
}
