#pragma once

#include "tftp/TftpPackets.h"
#include "transport/Stream.h"
#include "transport/UdpSocket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tftp
{

// What the transfer loop needs of its socket and its clock. The transfer threads put
// their peerChannel behind it; tests and fuzzers put a script of datagrams there.
class TransferIo
{
  public:
    // Stopped: the transfer is to end at once (its server is going away).
    // MovedOn: the peer has asked anew from the same port; the transfer ends without
    // another word to it.
    enum class Wait { Datagram, Silence, Stopped, MovedOn };
    using Clock = std::chrono::steady_clock;
    virtual ~TransferIo() = default;
    virtual void sendToPeer(const char* data, std::size_t size) = 0;
    // For the answer to a datagram that came from someone other than the peer.
    virtual void sendTo(const std::string& address, int port, const char* data, std::size_t size) = 0;
    // Waits up to timeoutMs for one datagram of at most bufferSize bytes, read into datagram.
    virtual Wait receive(int timeoutMs, std::size_t bufferSize, transport::Datagram& datagram) = 0;
    virtual Clock::time_point now() const { return Clock::now(); }
    // The send side has sent its last block and waits only for its acknowledgement.
    virtual void lastBlockSent() {}
};

// How patient a transfer is with a silent peer.
struct TransferTiming {
    std::chrono::milliseconds resendWait{kRetransmitTimeoutMs}; // the wait before each resend
    int resends = kMaxSilentWaits; // times a packet goes out; the silent wait after the last one ends the transfer
};

// How a transfer loop ended.
struct TransferOutcome {
    bool complete = false;
    // Send side: the peer acknowledged the last block. Receive side: the last block
    // arrived and its ACK went out.
    bool acknowledged = false;
    std::string message{};                      // a failure: the text of the ERROR packet sent, or the peer's abort
    std::int32_t blockSize = 0;                 // the one in use
    std::int64_t bytes = 0;                     // read from the stream and sent, or received and written to it
    std::optional<transport::FileState> file{}; // send side: the file behind the stream at the start
};

// The lock-step exchange of one transfer: one packet outstanding, sent again when a
// wait period ends in silence. `resends` periods without progress (no new block
// acknowledged or received) fail with "Timeout" whatever the peer keeps sending:
// a datagram that does not answer the pending packet never starts a fresh period.
// A failed send to the peer counts as a lost packet. A failure is answered with one
// ERROR packet to the peer.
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
// - After the last block, its ACK completes the transfer, acknowledged. Without it
//   the transfer is still complete but unacknowledged: silence after the last
//   resend (a peer that has the whole file may move on without acknowledging it),
//   an ERROR from the peer (it may have reused its port for its next file), or the
//   peer asking anew from the same port. None of these sends anything more.
class TftpTransferLoop
{
  public:
    // sending: a read request's transfer (DATA out, ACK in); otherwise a write request's.
    TftpTransferLoop(bool sending, transport::Stream& stream, std::int32_t requestedBlockSize, std::string peerIP,
                     int peerPort, TransferTiming timing = {});

    // The largest datagram of the transfer: the block size in use plus the header.
    std::int64_t bufferSize() const { return m_bufferSize; }

    TransferOutcome run(TransferIo& io);

  private:
    using Clock = TransferIo::Clock;
    // What a datagram from the peer leads to.
    enum class Reaction {
        KeepWaiting, // nothing is sent, the wait goes on until its deadline
        SendPending, // the pending packet goes out (again, or built anew when it was answered)
        Complete,    // the last block was acknowledged, or the peer moved on after it
    };

    void exchange(TransferIo& io);
    void buildNext();
    void readBlock(char* out, std::size_t count);
    void failIfFileChanged() const;
    void sendPending(TransferIo& io);
    // Waits for a datagram from the peer until the deadline, answering strangers meanwhile.
    TransferIo::Wait awaitPeer(TransferIo& io, Clock::time_point deadline, std::size_t bufferSize);
    Reaction handleDatagram(const transport::Datagram& datagram, Clock::time_point arrival);
    // A datagram that does not answer the pending packet.
    Reaction nonAnswer(Clock::time_point arrival) const;
    [[noreturn]] void unexpectedOperation() const;
    // Send side: the short last block has gone out at least once.
    bool lastSent() const { return m_sending && m_lastBuilt && m_lastSent; }

    const bool m_sending;
    transport::Stream& m_stream;
    const std::int32_t m_requestedBlockSize;
    const std::string m_peerIP;
    const int m_peerPort;
    const TransferTiming m_timing;

    std::int64_t m_bufferSize;
    std::int64_t m_blockSize;        // b
    std::vector<char> m_pending;     // the pending packet's buffer, allocated once
    std::size_t m_pendingLength = 0; // 0: the next packet is to be built
    Clock::time_point m_sentAt;      // when the pending packet last went out
    std::uint16_t m_block = 0;
    int m_retries = 0;                                // wait periods ended since the last progress
    std::int64_t m_size = 0;                          // send side: bytes to serve, taken at the start
    std::int64_t m_moved = 0;                         // bytes read (send side) or written (receive side) so far
    std::optional<transport::FileState> m_startState; // send side: the file behind the stream at the start
    bool m_lastBuilt = false;                         // send side: the pending DATA is the short last block
    bool m_lastSent = false;                          // send side: ... and it has gone out
    bool m_endReached = false; // the last block was acknowledged (send side) or received (receive side)
    bool m_acknowledged = false;
    transport::Datagram m_received; // reused for every datagram: no allocation per packet
};

} // namespace tftp
