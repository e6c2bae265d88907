#pragma once

#include "Stream.h"
#include "TftpPackets.h"
#include "UdpSocket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the transfer loop needs of its socket. The transfer threads put their
// peerChannel behind it; tests and fuzzers put a script of datagrams there.
class TransferIo
{
  public:
    enum class Wait { Datagram, Silence, Stopped };
    virtual ~TransferIo() = default;
    virtual void sendToPeer(const char* data, std::size_t size) = 0;
    // For the answer to a datagram that came from someone other than the peer.
    virtual void sendTo(const std::string& address, int port, const char* data, std::size_t size) = 0;
    // Waits up to timeoutMs for one datagram of at most bufferSize bytes, read into datagram.
    // Stopped: the transfer is to end at once (its server is going away).
    virtual Wait receive(int timeoutMs, std::size_t bufferSize, Datagram& datagram) = 0;
};

// The lock-step exchange of one transfer: one packet outstanding, sent again when a
// wait period ends in silence and at once after a datagram that did not answer it.
// Such a datagram does not start a fresh period, so three periods without progress
// (no new block acknowledged or received) fail with "Timeout" whatever the peer
// keeps sending. A failed send to the peer counts as a lost packet.
//
// The send side serves the stream's size as it stood at the start, no more: a
// stream that ends early or fails to read fails the transfer.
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
    // Send side: the peer acknowledged the last block. Receive side: the short last
    // block arrived in order.
    bool endReached() const { return m_endReached; }

    void run(TransferIo& io);

  private:
    using Clock = std::chrono::steady_clock;

    void buildNext();
    void readBlock(char* out, std::size_t count);
    void sendPending(TransferIo& io);
    // Waits for a datagram from the peer until the deadline, answering strangers meanwhile.
    TransferIo::Wait awaitPeer(TransferIo& io, Clock::time_point deadline, std::size_t bufferSize);
    // True when the transfer is complete; false to go on (the pending packet goes out again).
    bool handleDatagram(const Datagram& datagram);
    [[noreturn]] void unexpectedOperation() const;

    const bool m_sending;
    Stream& m_stream;
    const std::int32_t m_requestedBlockSize;
    const std::string m_peerIP;
    const int m_peerPort;

    std::int64_t m_bufferSize;
    std::int64_t m_blockSize;        // b
    std::size_t m_readLimit;         // bytes read per block: b, or a little beyond what a datagram can hold
    std::vector<char> m_pending;     // the pending packet's buffer, allocated once
    std::size_t m_pendingLength = 0; // 0: the next packet is to be built
    std::uint16_t m_block = 0;
    int m_retries = 0;         // wait periods ended since the last progress
    std::int64_t m_size = 0;   // send side: bytes to serve, taken at the start
    std::int64_t m_served = 0; // send side: bytes read so far
    bool m_lastBuilt = false;  // send side: the pending DATA is the short last block
    bool m_endReached = false;
    Datagram m_received; // reused for every datagram: no allocation per packet
};
