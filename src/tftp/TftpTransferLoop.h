#pragma once

#include "Stream.h"
#include "TftpPackets.h"
#include "UdpSocket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the transfer loop needs of its socket and its clock. The transfer threads put
// their peerChannel behind it; tests and fuzzers put a script of datagrams there.
class TransferIo
{
  public:
    enum class Wait { Datagram, Silence, Stopped };
    using Clock = std::chrono::steady_clock;
    virtual ~TransferIo() = default;
    virtual void sendToPeer(const char* data, std::size_t size) = 0;
    // For the answer to a datagram that came from someone other than the peer.
    virtual void sendTo(const std::string& address, int port, const char* data, std::size_t size) = 0;
    // Waits up to timeoutMs for one datagram of at most bufferSize bytes, read into datagram.
    // Stopped: the transfer is to end at once (its server is going away).
    virtual Wait receive(int timeoutMs, std::size_t bufferSize, Datagram& datagram) = 0;
    virtual Clock::time_point now() const { return Clock::now(); }
};

// The lock-step exchange of one transfer: one packet outstanding, sent again when a
// wait period ends in silence. Three periods without progress (no new block
// acknowledged or received) fail with "Timeout" whatever the peer keeps sending:
// a datagram that does not answer the pending packet never starts a fresh period.
// A failed send to the peer counts as a lost packet.
//
// Send side:
// - An ACK that does not answer the pending DATA is stale. Within 500 ms of the
//   DATA's last send it is a duplicate (a switch or the peer repeating a datagram)
//   and is ignored; answering it would double every later packet (the sorcerer's
//   apprentice). Later it is the peer's own retransmission: the DATA goes out again
//   at once.
// - The size served is the stream's size at the start. Before the short last block
//   goes out, a file behind the stream is compared with its state at the start: a
//   file that changed meanwhile fails the transfer instead, as does one that ends early.
// - After the last block, its ACK completes the transfer. Silence sends the block
//   again; after the third silent wait the transfer counts as complete, as a peer
//   that has the whole file may move on without acknowledging it.
//
// run() returns when the transfer is complete and throws the failure that ended it
// otherwise; the caller answers the peer with it.
class TftpTransferLoop
{
  public:
    // sending: a read request's transfer (DATA out, ACK in); otherwise a write request's.
    TftpTransferLoop(bool sending, Stream& stream, std::int32_t requestedBlockSize, std::string peerIP, int peerPort);

    // The largest datagram of the transfer: the block size in use plus the header.
    std::int64_t bufferSize() const { return m_bufferSize; }
    // Send side: the last block was acknowledged, or sent three times into silence.
    // Receive side: the short last block arrived in order.
    bool endReached() const { return m_endReached; }
    std::int32_t blockSize() const { return static_cast<std::int32_t>(m_blockSize); }
    // Bytes read from the stream and sent, or received and written to it.
    std::int64_t bytesMoved() const { return m_moved; }
    // Send side: the file behind the stream as it was at the start; nullopt otherwise.
    const std::optional<FileState>& startState() const { return m_startState; }

    void run(TransferIo& io);

  private:
    using Clock = TransferIo::Clock;
    // What a datagram from the peer leads to.
    enum class Reaction {
        KeepWaiting, // nothing is sent, the wait goes on until its deadline
        SendPending, // the pending packet goes out (again, or built anew when it was answered)
        Complete,
    };

    void buildNext();
    void readBlock(char* out, std::size_t count);
    void failIfFileChanged() const;
    void sendPending(TransferIo& io);
    // Waits for a datagram from the peer until the deadline, answering strangers meanwhile.
    TransferIo::Wait awaitPeer(TransferIo& io, Clock::time_point deadline, std::size_t bufferSize);
    Reaction handleDatagram(const Datagram& datagram, Clock::time_point arrival);
    // A datagram that does not answer the pending packet.
    Reaction nonAnswer(Clock::time_point arrival) const;
    [[noreturn]] void unexpectedOperation() const;

    const bool m_sending;
    Stream& m_stream;
    const std::int32_t m_requestedBlockSize;
    const std::string m_peerIP;
    const int m_peerPort;

    std::int64_t m_bufferSize;
    std::int64_t m_blockSize;        // b
    std::vector<char> m_pending;     // the pending packet's buffer, allocated once
    std::size_t m_pendingLength = 0; // 0: the next packet is to be built
    Clock::time_point m_sentAt;      // when the pending packet last went out
    std::uint16_t m_block = 0;
    int m_retries = 0;                     // wait periods ended since the last progress
    std::int64_t m_size = 0;               // send side: bytes to serve, taken at the start
    std::int64_t m_moved = 0;              // bytes read (send side) or written (receive side) so far
    std::optional<FileState> m_startState; // send side: the file behind the stream at the start
    bool m_lastBuilt = false;              // send side: the pending DATA is the short last block
    bool m_endReached = false;
    Datagram m_received; // reused for every datagram: no allocation per packet
};
