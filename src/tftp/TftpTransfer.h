#pragma once

#include "tftp/TftpPeerChannel.h"
#include "tftp/TftpServer.h"
#include "tftp/TftpTransferLoop.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace tftp
{

// One transfer: its request, its stream, a socket of its own and its exchange. A
// read request's transfer sends, a write request's receives. Its runner's thread
// moves it on one event at a time; how far it has got is read from any thread.
class TftpTransfer
{
  public:
    using Clock = TransferChannel::Clock;

    TftpTransfer(FileRequest request, std::unique_ptr<transport::Stream> stream, TransferTiming timing);
    TftpTransfer(const TftpTransfer&) = delete;
    TftpTransfer& operator=(const TftpTransfer&) = delete;

    // On the runner's thread:
    int fd() const { return m_channel.fd(); }
    void begin();
    // Hands a datagram waiting at the socket, if any, to the exchange.
    void takeOneWaiting();
    // Ends the wait period when its deadline has passed.
    void checkDeadline(Clock::time_point now);
    // Ends the exchange once peerMovedOn() has been called.
    void checkMovedOn();
    // The server is going away: the peer gets an ERROR packet.
    void stop() { m_loop.stop(m_channel); }
    bool exchangeOver() const { return m_loop.ended(); }
    Clock::time_point deadline() const { return m_loop.deadline(); }
    // Once the exchange is over: closes the stream (a file written is closed before
    // anyone hears of it) and says how the transfer went. From now on it has ended.
    TransferResult finish();

    // On any thread:
    const FileRequest& request() const { return m_request; }
    // Ended: the peer is done with, only the report remains.
    bool ended() const { return m_ended.load(std::memory_order_acquire); }
    // Running: neither ended nor told that its peer has moved on.
    bool running() const { return !ended() && !m_movedOn.load(std::memory_order_acquire); }
    // Reported: nothing holds the transfer any more.
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    void markFinished() { m_finished.store(true, std::memory_order_release); }
    TransferProgress progress() const { return {m_request, m_position->load(std::memory_order_acquire), m_size}; }
    // A read transfer whose last block has gone out, waiting for its ACK.
    bool awaitsLastAck() const { return !m_request.write && m_channel.lastSent() && running(); }
    // The peer asked anew from the same port; the runner ends the exchange (checkMovedOn()).
    void peerMovedOn() { m_movedOn.store(true, std::memory_order_release); }

  private:
    const FileRequest m_request;
    std::unique_ptr<transport::Stream> m_stream; // read or written on the runner's thread only
    const transport::Stream::SharedPosition m_position;
    const std::int64_t m_size;
    TftpPeerChannel m_channel;
    TftpTransferLoop m_loop;
    transport::Datagram m_received; // reused for every datagram
    std::chrono::system_clock::time_point m_started;
    std::atomic<bool> m_movedOn{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_finished{false};
};

} // namespace tftp
