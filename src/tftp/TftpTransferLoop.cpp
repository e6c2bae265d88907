#include "tftp/TftpTransferLoop.h"

#include "transport/NetworkErrors.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace tftp
{

namespace
{

const std::string kUnknownTransferIdMessage = "Unknown transfer ID";

// An end that the peer is not told of: it has gone elsewhere.
class PeerMovedOn : public std::runtime_error
{
  public:
    PeerMovedOn() : std::runtime_error("The peer asked anew before the last block") {}
};

} // namespace

TftpTransferLoop::TftpTransferLoop(bool sending, transport::Stream& stream, RequestOptions asked, std::string peerIP,
                                   int peerPort, TransferTiming timing)
    : m_sending(sending), m_stream(stream), m_asked(asked), m_peerIP(std::move(peerIP)), m_peerPort(peerPort),
      m_timing(timing)
{
}

TransferOutcome TftpTransferLoop::run(TransferIo& io)
{
    begin(io);
    while (!m_over) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - io.now()).count();
        if (left <= 0) { // a flood of datagrams does not hold the period open
            waitEnded(io);
            continue;
        }
        switch (io.receive(static_cast<int>(left), m_receiveBuffer, m_received)) {
        case TransferIo::Wait::Stopped:
            stop(io);
            break;
        case TransferIo::Wait::MovedOn:
            peerMovedOn(io);
            break;
        case TransferIo::Wait::Silence:
            waitEnded(io);
            break;
        case TransferIo::Wait::Datagram:
            datagramArrived(io, m_received);
            break;
        }
    }
    return outcome();
}

TransferOutcome TftpTransferLoop::outcome() const
{
    return {.complete = m_endReached,
            .acknowledged = m_acknowledged,
            .message = m_failure,
            .blockSize = static_cast<std::int32_t>(m_blockSize),
            .bytes = m_moved,
            .file = m_startState};
}

template <typename Step> void TftpTransferLoop::guarded(TransferChannel& channel, Step step)
{
    if (m_over)
        return;
    try {
        step();
    } catch (const PeerMovedOn& failure) {
        m_over = true;
        m_failure = failure.what();
    } catch (const std::exception& failure) {
        m_over = true;
        m_failure = failure.what();
        try {
            const std::string packet = tftp::buildError(errorCodeFor(failure), failure.what());
            channel.sendToPeer(packet.data(), packet.size());
        } catch (...) {
            // The peer cannot be told; the outcome still says why.
        }
    }
}

void TftpTransferLoop::begin(TransferChannel& channel)
{
    guarded(channel, [&] {
        setUp();
        transmit(channel);
        m_deadline = channel.now() + m_wait;
        m_newPeriod = false;
    });
}

void TftpTransferLoop::setUp()
{
    // The size comes from the same look at the file as the state it is compared with
    // later: a writer finishing in between cannot make a short file look unchanged.
    m_startState = m_sending ? m_stream.fileState() : std::nullopt;
    const std::int64_t size = m_startState ? m_startState->size : m_stream.size();
    m_size = m_sending ? std::max<std::int64_t>(size - m_stream.position(), 0) : 0;

    m_used = negotiate(m_asked, m_sending, m_size);
    m_blockSize = m_used.blockSize;
    const std::string oack = buildOack(m_used);
    m_pending.assign(std::max(oack.size(), kHeaderSize), '\0');
    std::memcpy(m_pending.data(), oack.data(), oack.size());
    m_pendingLength = oack.size();
    if (m_sending) {
        m_windowSize = m_used.windowSize;
        m_lastBlock = m_size / m_blockSize + 1;
        // A file of fewer blocks than a window never wraps around its slots.
        m_slots = std::min(m_windowSize, m_lastBlock);
        m_headers.resize(static_cast<std::size_t>(m_slots) * kHeaderSize);
        m_bytes.resize(static_cast<std::size_t>(m_slots * m_blockSize));
        m_lengths.assign(static_cast<std::size_t>(m_slots), 0);
    }
    // The receive side takes a datagram larger than a block only to tell it apart
    // from a last block; the send side's buffer holds a peer's ERROR whatever the block size.
    m_receiveBuffer = static_cast<std::size_t>(
        std::max<std::int64_t>(bufferSize() + 1, kDefaultBlockSize + static_cast<std::int64_t>(kHeaderSize)));
    m_wait = m_used.timeout > 0 ? std::chrono::milliseconds(m_used.timeout * 1000LL) : m_timing.resendWait;
}

void TftpTransferLoop::datagramArrived(TransferChannel& channel, const transport::Datagram& datagram)
{
    guarded(channel, [&] {
        if (datagram.peerPort != m_peerPort || datagram.peerIP != m_peerIP)
            answerStranger(channel, datagram);
        else
            react(channel, handleDatagram(datagram));
    });
}

void TftpTransferLoop::waitEnded(TransferChannel& channel)
{
    guarded(channel, [&] {
        // The receive side's final ACK needs no answer: silence after it ends the transfer.
        if (!m_sending && m_endReached) {
            m_over = true;
            return;
        }
        if (++m_retries >= m_timing.resends) {
            if (!lastSent())
                throw TftpIllegalOperation("Timeout");
            m_endReached = m_over = true;
            return;
        }
        // Only progress or a silent wait starts a new period: datagrams that do not
        // answer what is outstanding cannot hold a transfer open.
        m_newPeriod = true;
        react(channel, Reaction::Resend);
    });
}

void TftpTransferLoop::stop(TransferChannel& channel)
{
    guarded(channel, [] { throw TransferCancelled(); });
}

void TftpTransferLoop::peerMovedOn(TransferChannel& channel)
{
    guarded(channel, [&] {
        if (!lastSent())
            throw PeerMovedOn();
        m_endReached = m_over = true;
    });
}

void TftpTransferLoop::react(TransferChannel& channel, Reaction reaction)
{
    switch (reaction) {
    case Reaction::KeepWaiting:
        return;
    case Reaction::Complete:
        m_over = true;
        return;
    case Reaction::Progress:
        m_retries = 0;
        m_newPeriod = true;
        // An ACK inside the window says the peer lost the block after it: what it
        // already had goes out again, but at most once a wait. Sooner, only new blocks.
        if (m_sendFrom <= m_sent && m_resentAt && channel.now() - *m_resentAt < m_wait)
            m_sendFrom = m_sent + 1;
        break;
    case Reaction::Resend:
        m_sendFrom = m_acked + 1;
        break;
    }
    transmit(channel);
    if (m_newPeriod) {
        m_deadline = channel.now() + m_wait;
        m_newPeriod = false;
    }
}

void TftpTransferLoop::transmit(TransferChannel& channel)
{
    if (m_pendingLength > 0) {
        sendPending(channel);
        return;
    }
    if (m_sending) {
        sendWindow(channel);
        return;
    }
    tftp::putHeader(m_pending.data(), tftp::OpACK, m_block);
    m_pendingLength = tftp::kHeaderSize;
    sendPending(channel);
}

void TftpTransferLoop::sendPending(TransferChannel& channel)
{
    if (sendCounted([&] { channel.sendToPeer(m_pending.data(), m_pendingLength); }) && !m_sending)
        m_acknowledged = m_endReached; // the last block's ACK has gone out
}

template <typename Send> bool TftpTransferLoop::sendCounted(Send send)
{
    try {
        send();
    } catch (const transport::SocketError& failure) {
        // Lost on the way out, as on the wire: the end of the wait period sends it
        // again. A packet too big for a datagram fails as DatagramTooBigError instead.
        if (++m_failedSends >= m_timing.resends)
            throw SendFailedError(std::system_category().message(failure.errorCode()));
        return false;
    }
    m_failedSends = 0;
    return true;
}

void TftpTransferLoop::sendWindow(TransferChannel& channel)
{
    const std::int64_t upTo = std::min(m_acked + m_windowSize, m_lastBlock);
    if (m_sendFrom > upTo)
        return; // the window is out, and what the peer already had waits for its time
    buildBlocks(upTo);
    m_batch.clear();
    for (std::int64_t block = m_sendFrom; block <= upTo; ++block) {
        const std::size_t slot = slotIndex(block);
        m_batch.push_back({{m_headers.data() + slot * kHeaderSize, kHeaderSize},
                           {m_bytes.data() + slot * static_cast<std::size_t>(m_blockSize), m_lengths[slot]}});
    }
    // Told before it goes out: the peer may answer before this thread runs again.
    if (upTo == m_lastBlock && m_sent < m_lastBlock)
        channel.lastBlockSent();
    // Blocks of a failed send count as never sent: an ACK for them is no answer, and
    // a last block among them cannot complete the transfer.
    if (!sendCounted([&] { channel.sendWindowToPeer(m_batch); }))
        return;
    if (m_sendFrom <= m_sent)
        m_resentAt = channel.now();
    m_sendFrom = upTo + 1;
    m_sent = std::max(m_sent, upTo);
}

void TftpTransferLoop::buildBlocks(std::int64_t upTo)
{
    while (m_built < upTo) {
        const std::int64_t first = m_built + 1;
        const std::int64_t last = std::min(upTo, first + m_slots - 1 - static_cast<std::int64_t>(slotIndex(first)));
        if (last == m_lastBlock)
            failIfFileChanged();
        const std::int64_t start = (first - 1) * m_blockSize; // of the blocks, in what is served
        const std::int64_t end = std::min(last * m_blockSize, m_size);
        readBytes(m_bytes.data() + slotIndex(first) * static_cast<std::size_t>(m_blockSize),
                  static_cast<std::size_t>(end - start));
        for (std::int64_t block = first; block <= last; ++block) {
            const std::size_t slot = slotIndex(block);
            tftp::putHeader(m_headers.data() + slot * kHeaderSize, tftp::OpDATA,
                            static_cast<std::uint16_t>(block)); // after 65535 comes 0
            m_lengths[slot] =
                static_cast<std::size_t>(std::clamp<std::int64_t>(m_size - (block - 1) * m_blockSize, 0, m_blockSize));
        }
        m_built = last;
    }
}

void TftpTransferLoop::readBytes(char* out, std::size_t count)
{
    // A short read is no end of file here: the size was known at the start, and a
    // file emptied or cut while it is served must never reach the peer as complete.
    auto progress = [this] { return std::to_string(m_moved) + " of " + std::to_string(m_size) + " bytes"; };
    std::size_t got = 0;
    try {
        while (got < count) {
            const std::size_t n = m_stream.read(out + got, count - got);
            if (n == 0)
                break;
            got += n;
            m_moved += static_cast<std::int64_t>(n);
        }
    } catch (const std::exception& failure) {
        throw StreamReadError("Read failed after " + progress() + ": " + failure.what());
    }
    if (got < count) {
        failIfFileChanged();
        throw StreamReadError("File ended early, after " + progress());
    }
}

void TftpTransferLoop::failIfFileChanged() const
{
    if (m_startState && m_stream.fileState() != m_startState)
        throw FileChangedError();
}

void TftpTransferLoop::unexpectedOperation() const
{
    throw TftpIllegalOperation("Unexpected operation from " + m_peerIP + ":" + std::to_string(m_peerPort));
}

void TftpTransferLoop::answerStranger(TransferChannel& channel, const transport::Datagram& datagram) const
{
    try {
        const std::string error = tftp::buildError(TftpErrorCode::UnknownTransferID, kUnknownTransferIdMessage);
        channel.sendTo(datagram.peerIP, datagram.peerPort, error.data(), error.size());
    } catch (const std::exception&) {
        // A stranger that cannot be answered (source port 0, say) is no concern of the transfer.
    }
}

TftpTransferLoop::Reaction TftpTransferLoop::nonAnswer() const
{
    // The receive side repeats its ACK for a repeated DATA: that is how a lost ACK is
    // recovered, and it sends no more than it receives. The send side waits for its period's end.
    return m_sending ? Reaction::KeepWaiting : Reaction::Resend;
}

TftpTransferLoop::Reaction TftpTransferLoop::handleDatagram(const transport::Datagram& datagram)
{
    if (datagram.truncated)
        throw transport::DatagramTooBigError();
    const std::string& bytes = datagram.bytes;
    if (bytes.size() < 2)
        return nonAnswer(); // no opcode: no answer, like a header cut short
    switch (tftp::readU16(bytes.data())) {
    case tftp::OpDATA:
        if (m_sending)
            unexpectedOperation();
        return handleData(bytes);
    case tftp::OpACK:
        if (!m_sending)
            unexpectedOperation();
        if (bytes.size() < tftp::kHeaderSize)
            return nonAnswer();
        return handleAck(tftp::readU16(bytes.data() + 2));
    case tftp::OpERROR:
        // After the last block the peer has the whole file: it may have reused its
        // port for its next one and be refusing a resent block there.
        if (lastSent()) {
            m_endReached = true;
            return Reaction::Complete;
        }
        throw TransferAborted();
    default:
        unexpectedOperation();
    }
}

TftpTransferLoop::Reaction TftpTransferLoop::handleAck(std::uint16_t number)
{
    if (m_pendingLength > 0) { // the OACK: answered by ACK 0 alone
        if (number != 0)
            return nonAnswer();
        m_pendingLength = 0;
        return Reaction::Progress;
    }
    // Which block of those sent and not yet acknowledged the number names, if any.
    const auto ahead = static_cast<std::uint16_t>(number - static_cast<std::uint16_t>(m_acked));
    if (ahead == 0 || ahead > m_sent - m_acked)
        return nonAnswer();
    m_acked += ahead;
    m_sendFrom = m_acked + 1;
    if (m_acked == m_lastBlock) {
        m_endReached = true;
        m_acknowledged = true;
        return Reaction::Complete;
    }
    return Reaction::Progress;
}

TftpTransferLoop::Reaction TftpTransferLoop::handleData(const std::string& bytes)
{
    if (bytes.size() < tftp::kHeaderSize)
        return nonAnswer(); // no block number
    if (static_cast<std::int64_t>(bytes.size()) > bufferSize())
        throw transport::DatagramTooBigError();
    const std::uint16_t expected = static_cast<std::uint16_t>(m_block + 1);
    if (tftp::readU16(bytes.data() + 2) != expected)
        return nonAnswer(); // a repeat or a stray block
    try {
        m_stream.write(bytes.data() + tftp::kHeaderSize, bytes.size() - tftp::kHeaderSize);
    } catch (const std::exception&) {
        throw TftpAllocationExceeded("Unable to complete write request, progress halted at " +
                                     std::to_string(m_stream.position()) + " bytes");
    }
    m_moved += static_cast<std::int64_t>(bytes.size() - tftp::kHeaderSize);
    m_block = expected;
    m_pendingLength = 0;
    m_endReached = static_cast<std::int64_t>(bytes.size()) < bufferSize();
    m_acknowledged = false; // until the ACK of the block, what goes out next, has left
    return Reaction::Progress;
}

} // namespace tftp
