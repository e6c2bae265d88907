#include "TftpTransferLoop.h"

#include "NetworkErrors.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{

// No UDP datagram over IPv4 carries more than 65507 bytes. Buffers stop a little
// beyond that: a larger block size is still honoured (there is no upper bound), and
// a block that cannot fit a datagram fails at its send, as it would at any size.
constexpr std::size_t MaxDatagramBuffer = 65536;

const std::string UnknownTransferIdMessage = "Unknown transfer ID";

} // namespace

TftpTransferLoop::TftpTransferLoop(bool sending, Stream& stream, std::int32_t requestedBlockSize, std::string peerIP,
                                   int peerPort)
    : m_sending(sending), m_stream(stream), m_requestedBlockSize(requestedBlockSize), m_peerIP(std::move(peerIP)),
      m_peerPort(peerPort)
{
    m_bufferSize = requestedBlockSize > 0 ? std::max<std::int64_t>(std::int64_t{requestedBlockSize} + tftp::HeaderSize,
                                                                   tftp::DefaultBlockSize + tftp::HeaderSize)
                                          : tftp::DefaultBlockSize + tftp::HeaderSize;
    m_blockSize = m_bufferSize - static_cast<std::int64_t>(tftp::HeaderSize);
    m_readLimit = static_cast<std::size_t>(std::min<std::int64_t>(m_blockSize, MaxDatagramBuffer));
    // The receive side only ever builds ACK and OACK packets.
    m_pending.resize(m_sending ? m_readLimit + tftp::HeaderSize : 64);
}

void TftpTransferLoop::buildNext()
{
    char* packet = m_pending.data();
    if (!m_sending) {
        tftp::putHeader(packet, tftp::OpACK, m_block);
        m_pendingLength = tftp::HeaderSize;
        return;
    }
    ++m_block; // 16 bits: after 65535 comes 0
    tftp::putHeader(packet, tftp::OpDATA, m_block);
    const auto count =
        static_cast<std::size_t>(std::min<std::int64_t>(m_size - m_served, static_cast<std::int64_t>(m_readLimit)));
    readBlock(packet + tftp::HeaderSize, count);
    m_pendingLength = tftp::HeaderSize + count;
    m_lastBuilt = static_cast<std::int64_t>(count) < m_blockSize;
}

void TftpTransferLoop::readBlock(char* out, std::size_t count)
{
    // A short read is no end of file here: the size was known at the start, and a
    // file emptied or cut while it is served must never reach the peer as complete.
    auto progress = [this] { return std::to_string(m_served) + " of " + std::to_string(m_size) + " bytes"; };
    std::size_t got = 0;
    try {
        while (got < count) {
            const std::size_t n = m_stream.read(out + got, count - got);
            if (n == 0)
                break;
            got += n;
            m_served += static_cast<std::int64_t>(n);
        }
    } catch (const std::exception& failure) {
        throw StreamReadError("Read failed after " + progress() + ": " + failure.what());
    }
    if (got < count)
        throw StreamReadError("File ended early, after " + progress());
}

void TftpTransferLoop::unexpectedOperation() const
{
    throw TftpIllegalOperation("Unexpected operation from " + m_peerIP + ":" + std::to_string(m_peerPort));
}

void TftpTransferLoop::sendPending(TransferIo& io)
{
    try {
        io.sendToPeer(m_pending.data(), m_pendingLength);
    } catch (const SocketError&) {
        // Lost on the way out, as on the wire: the end of the wait period sends it again.
        // A packet too big for a datagram fails as DatagramTooBigError instead.
    }
}

TransferIo::Wait TftpTransferLoop::awaitPeer(TransferIo& io, Clock::time_point deadline, std::size_t bufferSize)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return TransferIo::Wait::Silence; // a flood of datagrams does not hold the period open
        const TransferIo::Wait wait = io.receive(static_cast<int>(left), bufferSize, m_received);
        if (wait != TransferIo::Wait::Datagram)
            return wait;
        if (m_received.peerPort == m_peerPort && m_received.peerIP == m_peerIP)
            return wait;
        try {
            const std::string error = tftp::buildError(TftpErrorCode::UnknownTransferID, UnknownTransferIdMessage);
            io.sendTo(m_received.peerIP, m_received.peerPort, error.data(), error.size());
        } catch (const std::exception&) {
            // A stranger that cannot be answered (source port 0, say) is no concern of the transfer.
        }
    }
}

void TftpTransferLoop::run(TransferIo& io)
{
    m_endReached = false;
    m_block = 0;
    m_retries = 0;
    m_pendingLength = 0;
    m_size = m_sending ? std::max<std::int64_t>(m_stream.size() - m_stream.position(), 0) : 0;
    m_served = 0;
    if (m_requestedBlockSize > 0) {
        const std::string oack = tftp::buildOack(static_cast<std::int32_t>(m_blockSize));
        std::memcpy(m_pending.data(), oack.data(), oack.size());
        m_pendingLength = oack.size();
    }
    const std::size_t receiveBuffer = static_cast<std::size_t>(std::min<std::int64_t>(m_bufferSize, MaxDatagramBuffer));
    const auto period = std::chrono::milliseconds(tftp::RetransmitTimeoutMs);

    // A datagram that does not answer the pending packet sends it again at once but
    // keeps the current period's deadline: stale packets cannot hold a transfer open.
    Clock::time_point deadline;
    bool newPeriod = true;
    for (;;) {
        if (m_pendingLength == 0) {
            buildNext();
            m_retries = 0;
            newPeriod = true;
        }
        if (m_retries == tftp::MaxSilentWaits)
            throw TftpIllegalOperation("Timeout");
        sendPending(io);
        if (newPeriod) {
            deadline = Clock::now() + period;
            newPeriod = false;
        }
        switch (awaitPeer(io, deadline, receiveBuffer)) {
        case TransferIo::Wait::Stopped:
            throw TransferCancelled();
        case TransferIo::Wait::Silence:
            // The receive side's final ACK needs no answer: silence after it ends the
            // transfer. Everything else, the send side's last DATA included, is sent again.
            if (!m_sending && m_endReached)
                return;
            ++m_retries;
            newPeriod = true;
            break;
        case TransferIo::Wait::Datagram:
            if (handleDatagram(m_received))
                return;
            break;
        }
    }
}

bool TftpTransferLoop::handleDatagram(const Datagram& datagram)
{
    if (datagram.truncated)
        throw DatagramTooBigError();
    const std::string& bytes = datagram.bytes;
    if (bytes.size() < 2)
        return false; // no opcode: no answer, like a header cut short
    switch (tftp::readU16(bytes.data())) {
    case tftp::OpDATA: {
        if (m_sending)
            unexpectedOperation();
        if (bytes.size() < tftp::HeaderSize)
            return false; // no block number: not an answer
        const std::uint16_t expected = static_cast<std::uint16_t>(m_block + 1);
        if (tftp::readU16(bytes.data() + 2) != expected)
            return false; // a repeat or a stray block: the pending ACK goes out again
        try {
            m_stream.write(bytes.data() + tftp::HeaderSize, bytes.size() - tftp::HeaderSize);
        } catch (const std::exception&) {
            throw TftpAllocationExceeded("Unable to complete write request, progress halted at " +
                                         std::to_string(m_stream.position()) + " bytes");
        }
        m_block = expected;
        m_pendingLength = 0;
        m_endReached = static_cast<std::int64_t>(bytes.size()) < m_bufferSize;
        return false;
    }
    case tftp::OpACK: {
        if (!m_sending)
            unexpectedOperation();
        if (bytes.size() < tftp::HeaderSize)
            return false;
        if (tftp::readU16(bytes.data() + 2) != m_block)
            return false; // an older ACK: the pending packet goes out again at once
        if (m_lastBuilt) {
            m_endReached = true;
            return true;
        }
        m_pendingLength = 0;
        return false;
    }
    case tftp::OpERROR:
        throw TransferAborted();
    default:
        unexpectedOperation();
    }
}
