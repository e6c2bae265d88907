#pragma once

#include "tftp/TftpPackets.h"
#include "transport/Stream.h"
#include "transport/UdpSocket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tftp
{

// What the transfer loop's steps need: their way to the peer, and a clock.
class TransferChannel
{
  public:
    using Clock = std::chrono::steady_clock;
    virtual ~TransferChannel() = default;
    // A DATA packet in two pieces: its header, and its bytes where the file was read to.
    struct DataPacket {
        std::string_view header;
        std::string_view payload;
    };
    virtual void sendToPeer(const char* data, std::size_t size) = 0;
    // Packets to the peer in this order; a failure loses the rest of them.
    virtual void sendWindowToPeer(std::span<const DataPacket> packets)
    {
        std::string whole;
        for (const DataPacket& packet : packets) {
            whole.assign(packet.header).append(packet.payload);
            sendToPeer(whole.data(), whole.size());
        }
    }
    // For the answer to a datagram that came from someone other than the peer.
    virtual void sendTo(const std::string& address, int port, const char* data, std::size_t size) = 0;
    virtual Clock::time_point now() const { return Clock::now(); }
    // The send side's last block is about to go out: from now on it waits only for its ACK.
    virtual void lastBlockSent() {}
};

// A channel that also waits for the peer, for the loop's own blocking driver (run()).
// Tests and fuzzers put a script of datagrams behind it.
class TransferIo : public TransferChannel
{
  public:
    // Stopped: the transfer is to end at once (its server is going away).
    // MovedOn: the peer has asked anew from the same port; the transfer ends without
    // another word to it.
    enum class Wait { Datagram, Silence, Stopped, MovedOn };
    // Waits up to timeoutMs for one datagram of at most bufferSize bytes, read into datagram.
    virtual Wait receive(int timeoutMs, std::size_t bufferSize, transport::Datagram& datagram) = 0;
};

// How patient a transfer is with a silent peer, unless its request's "timeout" says otherwise.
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

// The exchange of one transfer. The request's options are answered first (an OACK,
// sent until the peer's ACK 0 or DATA 1). The receive side goes in lock-step; the
// send side sends a window of blocks ("windowsize", 1 without it) before it awaits
// an ACK. An ACK inside the window slides it: the next window starts after the
// block acknowledged. A wait period that ends in silence sends the window again
// from its first unacknowledged block; `resends` periods without progress (no new
// block acknowledged or received) fail with "Timeout" whatever the peer keeps
// sending: a datagram that does not answer never starts a fresh period. A failure
// is answered with one ERROR packet to the peer.
//
// A failed send to the peer is a lost packet, and the end of the wait period sends
// it again; `resends` failed sends in a row fail the transfer, since its peer
// cannot be reached.
//
// Send side:
// - Blocks go out again at most once a wait: when a wait period ends, or when an
//   ACK inside the window says the peer lost the block after it (RFC 7440) and
//   nothing went out again within the last wait; otherwise that ACK sends only
//   new blocks. An ACK for no block of the window (stale, repeated, or for a block
//   not sent) sends nothing at all. So no peer gets more than two windows a wait
//   for ACKs it repeats: answering each would let a four-byte datagram buy a
//   whole window, and double every later packet of a peer whose ACKs are
//   duplicated (the sorcerer's apprentice).
// - The size served is the stream's size at the start. Before the short last block
//   is first built, a file behind the stream is compared with its state at the
//   start: a file that changed meanwhile fails the transfer instead, as does one
//   that ends early.
// - After the last block, its ACK completes the transfer, acknowledged. Without it
//   the transfer is still complete but unacknowledged: silence after the last
//   resend (a peer that has the whole file may move on without acknowledging it),
//   an ERROR from the peer (it may have reused its port for its next file), or the
//   peer asking anew from the same port. None of these sends anything more. Each
//   needs the last block to have left in a send that succeeded: one that never
//   left never completes the transfer.
//
// The exchange goes one event at a time: begin(), then each datagram, silent wait or
// end as it comes, until ended(). A server runs many transfers so on one thread;
// run() drives one by itself on a blocking channel.
class TftpTransferLoop
{
  public:
    using Clock = TransferChannel::Clock;

    // sending: a read request's transfer (DATA out, ACK in); otherwise a write request's.
    TftpTransferLoop(bool sending, transport::Stream& stream, RequestOptions asked, std::string peerIP, int peerPort,
                     TransferTiming timing = {});

    // Answers the options, or sends what is due first.
    void begin(TransferChannel& channel);
    // A datagram from anyone: strangers are answered, the peer's moves the exchange on.
    void datagramArrived(TransferChannel& channel, const transport::Datagram& datagram);
    // The wait period ended (deadline()) with no progress.
    void waitEnded(TransferChannel& channel);
    // The server is going away: the peer is told, the transfer fails.
    void stop(TransferChannel& channel);
    // The peer has asked anew from the same port.
    void peerMovedOn(TransferChannel& channel);

    bool ended() const { return m_over; }
    // When the current wait period ends.
    Clock::time_point deadline() const { return m_deadline; }
    // The largest datagram worth reading for the transfer; known once begun.
    std::size_t receiveBufferSize() const { return m_receiveBuffer; }
    TransferOutcome outcome() const;

    // The whole exchange on a channel that waits by itself.
    TransferOutcome run(TransferIo& io);

  private:
    // What a datagram from the peer leads to.
    enum class Reaction {
        KeepWaiting, // nothing is sent, the wait goes on until its deadline
        Progress,    // a new block acknowledged or received: what is due next goes out, a new period begins
        Resend,      // what is unanswered goes out again: at a period's end, or the receive side's ACK
        Complete,    // the last block was acknowledged, or the peer moved on after it
    };

    // Runs one step; a failure ends the transfer, and the peer hears of it unless it has moved on.
    template <typename Step> void guarded(TransferChannel& channel, Step step);
    void setUp();
    // Acts on what a datagram or a silent wait led to.
    void react(TransferChannel& channel, Reaction reaction);
    void transmit(TransferChannel& channel);
    void sendWindow(TransferChannel& channel);
    void sendPending(TransferChannel& channel);
    // Makes one send to the peer; false when it failed, and the transfer fails once
    // `resends` sends in a row have.
    template <typename Send> bool sendCounted(Send send);
    void answerStranger(TransferChannel& channel, const transport::Datagram& datagram) const;
    // The largest DATA datagram of the transfer: the block size in use plus the header.
    std::int64_t bufferSize() const { return m_blockSize + static_cast<std::int64_t>(kHeaderSize); }
    std::size_t slotIndex(std::int64_t block) const { return static_cast<std::size_t>((block - 1) % m_slots); }
    // Reads the blocks up to this one from the stream, with one read for those in consecutive slots.
    void buildBlocks(std::int64_t upTo);
    void readBytes(char* out, std::size_t count);
    void failIfFileChanged() const;
    Reaction handleDatagram(const transport::Datagram& datagram);
    Reaction handleAck(std::uint16_t number);
    Reaction handleData(const std::string& bytes);
    // A datagram that does not answer what is outstanding.
    Reaction nonAnswer() const;
    [[noreturn]] void unexpectedOperation() const;
    // Send side: the short last block has left in a send that succeeded.
    bool lastSent() const { return m_sending && m_sent == m_lastBlock; }

    const bool m_sending;
    transport::Stream& m_stream;
    const RequestOptions m_asked;
    const std::string m_peerIP;
    const int m_peerPort;
    const TransferTiming m_timing;

    bool m_over = false;
    std::string m_failure; // why the transfer failed, when it did
    std::chrono::milliseconds m_wait{};
    Clock::time_point m_deadline;
    bool m_newPeriod = true; // the next send begins a wait period
    std::size_t m_receiveBuffer = 0;

    Negotiated m_used;
    std::int64_t m_blockSize = kDefaultBlockSize; // b
    // A packet that waits for its answer alone: the OACK, or the receive side's ACK.
    std::vector<char> m_pending;
    std::size_t m_pendingLength = 0;                  // 0: none (the receive side builds its next ACK)
    int m_retries = 0;                                // wait periods ended since the last progress
    int m_failedSends = 0;                            // sends to the peer that failed, in a row
    std::int64_t m_size = 0;                          // send side: bytes to serve, taken at the start
    std::int64_t m_moved = 0;                         // bytes read (send side) or written (receive side) so far
    std::optional<transport::FileState> m_startState; // send side: the file behind the stream at the start
    bool m_endReached = false; // the last block was acknowledged (send side) or received (receive side)
    bool m_acknowledged = false;
    transport::Datagram m_received; // reused for every datagram: no allocation per packet

    // Send side: blocks are counted from 1 without wrapping; DATA carries the count's low 16 bits.
    std::int64_t m_windowSize = 1;
    std::int64_t m_slots = 1; // the window's, or the file's blocks when they are fewer
    // The window's blocks, kept for resends: in each slot a header, and the bytes in
    // one buffer, so that consecutive blocks are read at once.
    std::vector<char> m_headers;
    std::vector<char> m_bytes;
    std::vector<std::size_t> m_lengths;               // each slot's count of bytes
    std::vector<TransferChannel::DataPacket> m_batch; // the packets of one send
    std::int64_t m_lastBlock = 0;                     // the short one
    std::int64_t m_acked = 0;                         // acknowledged, all up to this one
    std::int64_t m_built = 0;                         // read from the stream into the window
    std::int64_t m_sent = 0;                          // sent at least once, in a send that succeeded
    std::int64_t m_sendFrom = 1;                      // the first block the next send begins with
    std::optional<Clock::time_point> m_resentAt;      // when blocks sent before last went out again
    // Receive side: the number of the last block received in order.
    std::uint16_t m_block = 0;
};

} // namespace tftp
