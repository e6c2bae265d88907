/*
 * Moves one transfer on by feeding its loop single events: a waiting datagram, a passed deadline
 * or a peer that moved on. begin() must come first, since it sets the buffer size and deadline
 * that later calls use. Once the exchange is over, finish() closes the stream and builds the
 * result.
 */
#include "tftp/TftpTransfer.h"

namespace tftp
{

// Later members read m_request and m_stream, as the parameters are already moved from; this relies
// on the declaration order.
TftpTransfer::TftpTransfer(FileRequest request, std::unique_ptr<transport::Stream> stream, TransferTiming timing)
    : m_request(std::move(request)), m_stream(std::move(stream)), m_position(m_stream->sharePosition()),
      m_size(m_request.write ? 0 : m_stream->size()), m_channel(m_request.peer, m_request.localAddress),
      m_loop(!m_request.write, *m_stream, m_request.options, m_request.peer.address, m_request.peer.port, timing)
{
}

void TftpTransfer::begin()
{
    m_started = std::chrono::system_clock::now();
    m_loop.begin(m_channel);
}

void TftpTransfer::takeOneWaiting()
{
    if (!m_loop.ended() && m_channel.takeWaiting(m_loop.receiveBufferSize(), m_received))
        m_loop.datagramArrived(m_channel, m_received);
}

void TftpTransfer::checkDeadline(Clock::time_point now)
{
    if (!m_loop.ended() && m_loop.deadline() <= now)
        m_loop.waitEnded(m_channel);
}

void TftpTransfer::checkMovedOn()
{
    // The flag stays set, but the loop ignores repeated calls once it is over.
    if (m_movedOn.load(std::memory_order_acquire))
        m_loop.peerMovedOn(m_channel);
}

TransferResult TftpTransfer::finish()
{
    const TransferOutcome outcome = m_loop.outcome();
    // m_loop still refers to the stream, so finish() must not run before the loop has ended.
    m_stream.reset();
    TransferResult result{
        .status = outcome.complete ? TransferResult::Status::Complete : TransferResult::Status::Failed,
        .acknowledged = outcome.acknowledged,
        .message = outcome.message,
        .request = m_request,
        .blockSize = outcome.blockSize,
        .bytes = outcome.bytes,
        .file = outcome.file,
        .started = m_started,
        .ended = std::chrono::system_clock::now(),
    };
    // Before the report: whoever sees it may start the next transfer at once.
    m_ended.store(true, std::memory_order_release);
    return result;
}

} // namespace tftp
