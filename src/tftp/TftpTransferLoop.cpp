#include "tftp/TftpTransferLoop.h"

#include "transport/NetworkErrors.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tftp
{

namespace
{

// An ACK this soon after the DATA it does not answer is a copy of one already
// handled, not the peer asking again: the peer's own timeout is far longer.
constexpr auto kDuplicateWindow = std::chrono::milliseconds(500);

const std::string kUnknownTransferIdMessage = "Unknown transfer ID";

// An end that the peer is not told of: it has gone elsewhere.
class PeerMovedOn : public std::runtime_error
{
  public:
    PeerMovedOn() : std::runtime_error("The peer asked anew before the last block") {}
};

} // namespace

TftpTransferLoop::TftpTransferLoop(bool sending, transport::Stream& stream, std::int32_t requestedBlockSize,
                                   std::string peerIP, int peerPort, TransferTiming timing)
    : m_sending(sending), m_stream(stream), m_requestedBlockSize(requestedBlockSize), m_peerIP(std::move(peerIP)),
      m_peerPort(peerPort), m_timing(timing)
{
    m_blockSize = requestedBlockSize > 0 ? std::clamp(requestedBlockSize, tftp::kDefaultBlockSize, tftp::kMaxBlockSize)
                                         : tftp::kDefaultBlockSize;
    m_bufferSize = m_blockSize + static_cast<std::int64_t>(tftp::kHeaderSize);
    // The receive side only ever builds ACK and OACK packets.
    m_pending.resize(m_sending ? static_cast<std::size_t>(m_bufferSize) : 64);
}

void TftpTransferLoop::buildNext()
{
    char* packet = m_pending.data();
    if (!m_sending) {
        tftp::putHeader(packet, tftp::OpACK, m_block);
        m_pendingLength = tftp::kHeaderSize;
        return;
    }
    ++m_block; // 16 bits: after 65535 comes 0
    tftp::putHeader(packet, tftp::OpDATA, m_block);
    const auto count = static_cast<std::size_t>(std::min(m_size - m_moved, m_blockSize));
    readBlock(packet + tftp::kHeaderSize, count);
    m_pendingLength = tftp::kHeaderSize + count;
    m_lastBuilt = static_cast<std::int64_t>(count) < m_blockSize;
    if (m_lastBuilt)
        failIfFileChanged();
}

void TftpTransferLoop::readBlock(char* out, std::size_t count)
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

void TftpTransferLoop::sendPending(TransferIo& io)
{
    try {
        // Told before it goes out: the peer may answer before this thread runs again.
        if (m_lastBuilt && !m_lastSent) {
            m_lastSent = true;
            io.lastBlockSent();
        }
        m_sentAt = io.now();
        io.sendToPeer(m_pending.data(), m_pendingLength);
    } catch (const transport::SocketError&) {
        // Lost on the way out, as on the wire: the end of the wait period sends it again.
        // A packet too big for a datagram fails as DatagramTooBigError instead.
    }
}

TransferIo::Wait TftpTransferLoop::awaitPeer(TransferIo& io, Clock::time_point deadline, std::size_t bufferSize)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - io.now()).count();
        if (left <= 0)
            return TransferIo::Wait::Silence; // a flood of datagrams does not hold the period open
        const TransferIo::Wait wait = io.receive(static_cast<int>(left), bufferSize, m_received);
        if (wait != TransferIo::Wait::Datagram)
            return wait;
        if (m_received.peerPort == m_peerPort && m_received.peerIP == m_peerIP)
            return wait;
        try {
            const std::string error = tftp::buildError(TftpErrorCode::UnknownTransferID, kUnknownTransferIdMessage);
            io.sendTo(m_received.peerIP, m_received.peerPort, error.data(), error.size());
        } catch (const std::exception&) {
            // A stranger that cannot be answered (source port 0, say) is no concern of the transfer.
        }
    }
}

TransferOutcome TftpTransferLoop::run(TransferIo& io)
{
    m_endReached = false;
    m_acknowledged = false;
    m_lastBuilt = false;
    m_lastSent = false;
    m_block = 0;
    m_retries = 0;
    m_pendingLength = 0;
    m_moved = 0;
    TransferOutcome outcome;
    try {
        exchange(io);
    } catch (const PeerMovedOn& failure) {
        outcome.message = failure.what();
    } catch (const std::exception& failure) {
        outcome.message = failure.what();
        try {
            const std::string packet = tftp::buildError(errorCodeFor(failure), failure.what());
            io.sendToPeer(packet.data(), packet.size());
        } catch (...) {
            // The peer cannot be told; the outcome still says why.
        }
    }
    outcome.complete = m_endReached;
    outcome.acknowledged = m_acknowledged;
    outcome.blockSize = static_cast<std::int32_t>(m_blockSize);
    outcome.bytes = m_moved;
    outcome.file = m_startState;
    return outcome;
}

void TftpTransferLoop::exchange(TransferIo& io)
{
    // The size comes from the same look at the file as the state it is compared with
    // later: a writer finishing in between cannot make a short file look unchanged.
    m_startState = m_sending ? m_stream.fileState() : std::nullopt;
    const std::int64_t size = m_startState ? m_startState->size : m_stream.size();
    m_size = m_sending ? std::max<std::int64_t>(size - m_stream.position(), 0) : 0;
    if (m_requestedBlockSize > 0) {
        const std::string oack = tftp::buildOack(static_cast<std::int32_t>(m_blockSize));
        std::memcpy(m_pending.data(), oack.data(), oack.size());
        m_pendingLength = oack.size();
    }
    const auto receiveBuffer = static_cast<std::size_t>(m_bufferSize);

    // Only a new pending packet or a silent wait starts a new period: datagrams that
    // do not answer the pending packet cannot hold a transfer open.
    Clock::time_point deadline;
    bool newPeriod = true;
    for (;;) {
        if (m_pendingLength == 0) {
            buildNext();
            m_retries = 0;
            newPeriod = true;
        }
        sendPending(io);
        if (newPeriod) {
            deadline = io.now() + m_timing.resendWait;
            newPeriod = false;
        }
        Reaction reaction = Reaction::KeepWaiting;
        while (reaction == Reaction::KeepWaiting) {
            switch (awaitPeer(io, deadline, receiveBuffer)) {
            case TransferIo::Wait::Stopped:
                throw TransferCancelled();
            case TransferIo::Wait::MovedOn:
                if (!lastSent())
                    throw PeerMovedOn();
                m_endReached = true;
                return;
            case TransferIo::Wait::Silence:
                // The receive side's final ACK needs no answer: silence after it ends the transfer.
                if (!m_sending && m_endReached)
                    return;
                if (++m_retries >= m_timing.resends) {
                    if (!m_lastBuilt)
                        throw TftpIllegalOperation("Timeout");
                    m_endReached = true;
                    return;
                }
                newPeriod = true;
                reaction = Reaction::SendPending;
                break;
            case TransferIo::Wait::Datagram:
                reaction = handleDatagram(m_received, io.now());
                break;
            }
        }
        if (reaction == Reaction::Complete)
            return;
    }
}

TftpTransferLoop::Reaction TftpTransferLoop::nonAnswer(Clock::time_point arrival) const
{
    // The receive side repeats its ACK for a repeated DATA: that is how a lost ACK is recovered.
    if (!m_sending)
        return Reaction::SendPending;
    return arrival - m_sentAt < kDuplicateWindow ? Reaction::KeepWaiting : Reaction::SendPending;
}

TftpTransferLoop::Reaction TftpTransferLoop::handleDatagram(const transport::Datagram& datagram,
                                                            Clock::time_point arrival)
{
    if (datagram.truncated)
        throw transport::DatagramTooBigError();
    const std::string& bytes = datagram.bytes;
    if (bytes.size() < 2)
        return nonAnswer(arrival); // no opcode: no answer, like a header cut short
    switch (tftp::readU16(bytes.data())) {
    case tftp::OpDATA: {
        if (m_sending)
            unexpectedOperation();
        if (bytes.size() < tftp::kHeaderSize)
            return nonAnswer(arrival); // no block number
        const std::uint16_t expected = static_cast<std::uint16_t>(m_block + 1);
        if (tftp::readU16(bytes.data() + 2) != expected)
            return nonAnswer(arrival); // a repeat or a stray block
        try {
            m_stream.write(bytes.data() + tftp::kHeaderSize, bytes.size() - tftp::kHeaderSize);
        } catch (const std::exception&) {
            throw TftpAllocationExceeded("Unable to complete write request, progress halted at " +
                                         std::to_string(m_stream.position()) + " bytes");
        }
        m_moved += static_cast<std::int64_t>(bytes.size() - tftp::kHeaderSize);
        m_block = expected;
        m_pendingLength = 0;
        m_endReached = static_cast<std::int64_t>(bytes.size()) < m_bufferSize;
        m_acknowledged = m_endReached; // its ACK is what goes out next
        return Reaction::SendPending;
    }
    case tftp::OpACK: {
        if (!m_sending)
            unexpectedOperation();
        if (bytes.size() < tftp::kHeaderSize || tftp::readU16(bytes.data() + 2) != m_block)
            return nonAnswer(arrival);
        if (m_lastBuilt) {
            m_endReached = true;
            m_acknowledged = true;
            return Reaction::Complete;
        }
        m_pendingLength = 0;
        return Reaction::SendPending;
    }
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

} // namespace tftp
