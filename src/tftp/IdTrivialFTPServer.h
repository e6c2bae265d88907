#pragma once

#include "IdUDPClient.h"
#include "IdUDPServer.h"
#include "Stream.h"
#include "TftpErrors.h"
#include "TftpPackets.h"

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
struct TPeerInfo {
    std::string Address; // dotted IPv4 text
    std::int32_t Port = 0;
};

class TIdTFTPServerThread;

// A TFTP server (RFC 1350 with the "blksize" option): answers read and write
// requests on its port and runs each accepted one on a transfer thread of its own.
//
// Threads: requests, with OnUDPRead, OnReadFile and OnWriteFile, are handled on the
// UI thread (through the hand-over) one at a time; transfers run on their own
// threads and raise OnTransferComplete on the UI thread while they wait.
//
// Streams: a stream handed over in OnReadFile/OnWriteFile with access granted belongs
// to the engine from then on when FreeStreamOnComplete is true (it must then be
// heap-allocated, it is deleted, also when its transfer cannot start); otherwise it
// comes back in OnTransferComplete, whose handler owns it again. A refused request's
// stream stays the handler's.
//
// Lifetime: SetActive(false) stops new requests only. The destructor ends running
// transfers promptly (their peers get an ERROR packet), releases any of them waiting
// for the UI thread, and joins them; a transfer whose report was cancelled so is not
// reported, and a stream it would have handed back is deleted by the engine.
class TIdTrivialFTPServer : public TIdUDPServer {
public:
    using TAccessFileEvent = std::function<void(TIdTrivialFTPServer& Sender, std::string& FileName,
                                                const TPeerInfo& PeerInfo, bool& GrantAccess,
                                                TStream*& AStream, bool& FreeStreamOnComplete)>;
    using TTransferCompleteEvent = std::function<void(TIdTrivialFTPServer& Sender, bool Success,
                                                      const TPeerInfo& PeerInfo, TStream* AStream,
                                                      bool WriteOperation)>;
    using TStatusEvent = std::function<void(TIdTrivialFTPServer& Sender, int Status, const std::string& Text)>;

    static constexpr int DefaultTftpPort = 69;
    // Transfers running at once; a request beyond them is refused with EServerBusy.
    static constexpr std::size_t MaxTransfers = 64;

    explicit TIdTrivialFTPServer(UiHandOver* ui = nullptr);
    ~TIdTrivialFTPServer() override;

    TAccessFileEvent OnReadFile;
    TAccessFileEvent OnWriteFile;
    TTransferCompleteEvent OnTransferComplete;
    TStatusEvent OnStatus; // never raised by the engine

    // Where the engine opens the files it opens itself (no stream from the handler);
    // empty means the working directory. Names that are absolute or climb out with
    // ".." are refused with code 2, and only regular files are served.
    std::string RootDirectory;

    // Parses one datagram that arrived on the server port and starts its transfer;
    // every failure is answered with one ERROR packet from that port.
    virtual void ServeRequest(TStream& AData, TIdSocketHandle& ABinding);
    virtual void StartReadTransfer(const std::string& FileName, TransferMode Mode, const TPeerInfo& PeerInfo,
                                   std::int32_t BlockSize);
    virtual void StartWriteTransfer(const std::string& FileName, TransferMode Mode, const TPeerInfo& PeerInfo,
                                    std::int32_t BlockSize);
    // Raised on the UI thread by an ending transfer.
    virtual void ReportTransferComplete(bool Success, const TPeerInfo& PeerInfo, TStream* AStream,
                                        bool WriteOperation);

    TransferMode ParseTransferMode(const std::string& text) const;

    void SendErrorPacket(const TIdSocketHandle& socket, const std::string& address, int port,
                         TftpErrorCode code, const std::string& message);
    void SendErrorPacket(const TIdSocketHandle& socket, const std::string& address, int port,
                         const std::exception& failure);
    void SendErrorPacket(TIdUDPClient& socket, const std::string& address, int port,
                         TftpErrorCode code, const std::string& message);
    void SendErrorPacket(TIdUDPClient& socket, const std::string& address, int port,
                         const std::exception& failure);

    // Transfers started and not yet ended.
    std::size_t TransferCount() const;

protected:
    void DoUDPRead(TStream& AData, TIdSocketHandle& ABinding) override;

private:
    friend class TIdTFTPServerThread;

    void startTransfer(bool write, const std::string& FileName, TransferMode Mode,
                       const TPeerInfo& PeerInfo, std::int32_t BlockSize);
    std::unique_ptr<TStream> openFile(const std::string& name, bool write) const;
    void reapFinished();
    // Runs fn on the UI thread and waits; false when the server's destruction cancelled it.
    bool runOnUiThread(const std::function<void()>& fn) { return m_reportSync.run(fn); }

    SyncCall m_reportSync;
    int m_wakeFd = -1; // readable once the server is being destroyed: wakes every transfer's wait
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::list<std::unique_ptr<TIdTFTPServerThread>> m_transfers;
};

// One transfer, on a thread and a socket (PeerChannel) of its own. The two kinds
// below tell the direction: a read request's transfer sends, a write request's receives.
class TIdTFTPServerThread {
public:
    TIdTFTPServerThread(TIdTrivialFTPServer& server, TransferMode mode, const TPeerInfo& peer, TStream* stream,
                        bool ownsStream, std::int32_t blockSize);
    virtual ~TIdTFTPServerThread();
    TIdTFTPServerThread(const TIdTFTPServerThread&) = delete;
    TIdTFTPServerThread& operator=(const TIdTFTPServerThread&) = delete;

    // Fields. Stream is read or written on the transfer's thread only, until it ends.
    TStream* Stream;
    std::unique_ptr<TIdUDPClient> PeerChannel;
    std::int32_t BlockSize;
    bool EndReached = false;
    bool OwnsStream;
    TIdTrivialFTPServer& Server;

    void Start();
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    void Join();

private:
    void Execute();

    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

class TIdTFTPServerSendFileThread final : public TIdTFTPServerThread {
public:
    using TIdTFTPServerThread::TIdTFTPServerThread;
};

class TIdTFTPServerReceiveFileThread final : public TIdTFTPServerThread {
public:
    using TIdTFTPServerThread::TIdTFTPServerThread;
};
