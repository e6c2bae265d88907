#pragma once

#include "Stream.h"
#include "TftpErrors.h"
#include "TftpPackets.h"
#include "UdpClient.h"
#include "UdpServer.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The address of a TFTP peer.
struct TftpPeer {
    std::string address; // dotted IPv4 text
    std::int32_t port = 0;
};

class TftpTransfer;

// A TFTP server (RFC 1350 with the "blksize" option): answers read and write
// requests on its port and runs each accepted one on a transfer thread of its own.
//
// Threads: requests, with onDatagram, onReadRequest and onWriteRequest, are handled on the
// UI thread (through the hand-over) one at a time; transfers run on their own
// threads and raise onTransferComplete on the UI thread while they wait.
//
// Streams: a stream handed over in onReadRequest/onWriteRequest with access granted belongs
// to the engine from then on when freeStreamOnComplete is true (it must then be
// heap-allocated, it is deleted, also when its transfer cannot start); otherwise it
// comes back in onTransferComplete, whose handler owns it again. A refused request's
// stream stays the handler's.
//
// Lifetime: setActive(false) stops new requests only. The destructor ends running
// transfers promptly (their peers get an ERROR packet), releases any of them waiting
// for the UI thread, and joins them; a transfer whose report was cancelled so is not
// reported, and a stream it would have handed back is deleted by the engine.
class TftpServer : public UdpServer
{
  public:
    using FileRequestHandler = std::function<void(std::string& fileName, const TftpPeer& peer, bool& grantAccess,
                                                  Stream*& stream, bool& freeStreamOnComplete)>;
    using TransferCompleteHandler =
        std::function<void(bool success, const TftpPeer& peer, Stream* stream, bool isWrite)>;
    using TransferFailedHandler = std::function<void(const TftpPeer& peer, const std::string& reason)>;

    static constexpr int defaultTftpPort = 69;
    // Transfers running at once; a request beyond them is refused with ServerBusyError.
    static constexpr std::size_t maxTransfers = 64;

    explicit TftpServer(UiHandOver* ui = nullptr);
    ~TftpServer() override;

    FileRequestHandler onReadRequest;
    FileRequestHandler onWriteRequest;
    TransferCompleteHandler onTransferComplete;
    // Raised on the UI thread just before onTransferComplete reports a failure, with
    // what ended the transfer (the text of the ERROR packet sent, or the peer's abort).
    TransferFailedHandler onTransferFailed;

    // Where the engine opens the files it opens itself (no stream from the handler);
    // empty means the working directory. Names that are absolute or climb out with
    // ".." are refused with code 2, and only regular files are served.
    std::string rootDirectory;

    // Parses one datagram that arrived on the server port and starts its transfer;
    // every failure is answered with one ERROR packet from that port.
    virtual void serveRequest(Stream& data, UdpBinding& binding);
    virtual void startReadTransfer(const std::string& fileName, TransferMode mode, const TftpPeer& peer,
                                   std::int32_t blockSize);
    virtual void startWriteTransfer(const std::string& fileName, TransferMode mode, const TftpPeer& peer,
                                    std::int32_t blockSize);
    // Raised on the UI thread by an ending transfer.
    virtual void reportTransferComplete(bool success, const TftpPeer& peer, Stream* stream, bool isWrite);

    TransferMode parseTransferMode(const std::string& text) const;

    void sendErrorPacket(const UdpBinding& socket, const std::string& address, int port, TftpErrorCode code,
                         const std::string& message);
    void sendErrorPacket(const UdpBinding& socket, const std::string& address, int port, const std::exception& failure);
    void sendErrorPacket(UdpClient& socket, const std::string& address, int port, TftpErrorCode code,
                         const std::string& message);
    void sendErrorPacket(UdpClient& socket, const std::string& address, int port, const std::exception& failure);

    // Transfers started and not yet ended.
    std::size_t transferCount() const;

  protected:
    void handleDatagram(Stream& data, UdpBinding& binding) override;

  private:
    friend class TftpTransfer;

    void startTransfer(bool write, const std::string& fileName, const TftpPeer& peer, std::int32_t blockSize);
    std::unique_ptr<Stream> openFile(const std::string& name, bool write) const;
    void reapFinished();
    // Runs fn on the UI thread and waits; false when the server's destruction cancelled it.
    bool runOnUiThread(const std::function<void()>& fn) { return m_reportSync.run(fn); }

    SyncCall m_reportSync;
    int m_wakeFd = -1; // readable once the server is being destroyed: wakes every transfer's wait
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::list<std::unique_ptr<TftpTransfer>> m_transfers;
};

// One transfer, on a thread and a socket (peerChannel) of its own. A read request's
// transfer sends, a write request's receives.
class TftpTransfer
{
  public:
    TftpTransfer(TftpServer& server, bool receiving, const TftpPeer& peer, Stream* stream, bool ownsStream,
                 std::int32_t blockSize);
    ~TftpTransfer();
    TftpTransfer(const TftpTransfer&) = delete;
    TftpTransfer& operator=(const TftpTransfer&) = delete;

    // Fields. The stream is read or written on the transfer's thread only, until it ends.
    Stream* stream;
    std::unique_ptr<UdpClient> peerChannel;
    std::int32_t blockSize;
    bool endReached = false;
    bool ownsStream;
    TftpServer& server;
    const bool receiving;

    void start();
    // Ended: the peer is done with, only the report and the thread's exit remain.
    bool ended() const { return m_ended.load(std::memory_order_acquire); }
    // Finished: the thread has nothing left to do and can be joined.
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    void join();

  private:
    void run();

    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};
