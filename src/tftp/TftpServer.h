#pragma once

#include "tftp/TftpErrors.h"
#include "tftp/TftpPackets.h"
#include "transport/Stream.h"
#include "transport/UdpServer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tftp
{

// The address of a TFTP peer.
struct TftpPeer {
    std::string address; // dotted IPv4 text
    std::int32_t port = 0;
};

// A read or write request, as the server's request handler sees it.
struct FileRequest {
    std::string fileName{};
    TftpPeer peer{};
    // The host's address the request came to, dotted: the transfer answers from it.
    // Empty when unknown (the transfer's socket then takes the system's choice).
    std::string localAddress{};
    bool write = false;
    RequestOptions options{}; // as asked; the transfer answers them
    // The server's number for the request, new for each: its transfer's result
    // carries it, so a transfer is known by itself, not by its requester's address
    // and port (which a peer may use for two transfers at once).
    std::uint64_t id = 0;
    std::string share{}; // the name of the transfer share it counts against (TransferShare)
};

// Which of the server's transfers a request may take. Requests count against the
// limits of their own share only: no number of requests in one share can get a
// request of another refused as busy.
struct TransferShare {
    std::string name{}; // requests of one name share its limits
    std::size_t maxTransfers = 64;
    std::size_t maxTransfersPerAddress = 0; // 0: no limit of its own
    // The longest "timeout" (RFC 2349) its requesters may ask for: a longer one is
    // left unanswered, and the server's own wait holds.
    std::optional<int> longestTimeoutSeconds{};
};

// What a request handler answers.
struct ServeFromRoot { // the engine opens the file itself, under its root folder
};
struct Refusal { // the requester gets one ERROR packet with this code and text
    // Which of the engine's limits refused a request as busy, if one did.
    enum class Limit { None, Transfers, TransfersPerAddress };
    TftpErrorCode code = TftpErrorCode::AccessViolation;
    std::string message;
    Limit limit = Limit::None;
};
using RequestAnswer = std::variant<ServeFromRoot, std::unique_ptr<transport::Stream>, Refusal>;

// How a transfer ended.
struct TransferResult {
    enum class Status { Complete, Failed };
    Status status = Status::Failed;
    // A read: the peer acknowledged the last block. A complete read may lack it (the
    // peer went silent, refused a resent block or asked anew after the last block).
    // A write: the last block arrived and its ACK went out. False for every failure.
    bool acknowledged = false;
    std::string message{}; // a failure: the text of the ERROR packet sent, or the peer's abort
    FileRequest request{};
    std::int32_t blockSize = 0;                 // the one in use
    std::int64_t bytes = 0;                     // read from the file and sent, or received and written
    std::optional<transport::FileState> file{}; // the file read, as it was when the transfer started
    std::chrono::system_clock::time_point started{};
    std::chrono::system_clock::time_point ended{};

    bool complete() const { return status == Status::Complete; }
};

// A transfer that runs: how far it has got.
struct TransferProgress {
    FileRequest request;
    std::int64_t bytes = 0;
    std::int64_t size = 0; // of the file being sent; 0 when receiving
};

class TftpTransfer;
class TransferRunner;

// A TFTP server (RFC 1350 with the options "blksize", "tsize", "timeout" and
// "windowsize" of RFC 2347, 2348, 2349 and 7440): answers read and write
// requests on its address and port, and runs every accepted one from a socket of
// its own, all of them on one transfer thread. Every failure of a request is
// answered with one ERROR packet from the server's port.
//
// A read request from the address and port of a running read transfer that has sent
// its last block and waits only for its ACK ends that transfer as delivered
// (complete, unacknowledged): the peer has moved on, and nothing more is sent to it.
//
// Threads: datagramReceived and the request handlers run on the UI thread (through
// the hand-over), one request at a time. The transfer thread posts each finished
// transfer's result to the UI thread, where transferFinished runs, and goes on at
// once: a busy UI thread never holds the other transfers up.
//
// Lifetime: stop() refuses new requests only. The destructor ends running transfers
// promptly (their peers get an ERROR packet) and joins the transfer thread; a
// transfer ended so is not reported, nor is one whose result was posted and has not
// run by then.
class TftpServer
{
  public:
    using RequestHandler = std::function<RequestAnswer(const FileRequest&)>;

    struct Settings {
        std::string address{}; // local address, bound alone; empty means every local address
        int port = 69;         // 0 lets the system choose: see boundPort()
        // Where the engine opens the files a handler serves from the root folder;
        // empty means the working directory. Names that are absolute or climb out
        // with "..", and symbolic links out of it, are refused with code 2; only
        // regular files are read.
        std::string rootDirectory{};
        // Transfers running at once, without a shareOf handler; a request beyond them is refused as busy.
        std::size_t maxTransfers = 64;
        // Transfers running at once for one requester address; 0: no limit of its own.
        std::size_t maxTransfersPerAddress = 0;
        // The wait for the peer before a packet goes out again, and how many times a
        // packet goes out: the silent wait after the last of them ends the transfer.
        std::chrono::milliseconds resendWait{kRetransmitTimeoutMs};
        int resends = kMaxSilentWaits;
    };
    struct Handlers {
        // Every datagram at the server's port, before it is read as a request.
        std::function<void()> datagramReceived{};
        RequestHandler read{};  // none: every file under the root folder is served
        RequestHandler write{}; // none: writes are refused
        std::function<void(const TransferResult&)> transferFinished{};
        // Every refusal the engine makes by itself (busy, a malformed request, a file
        // it cannot open, a write without a write handler), not those a handler
        // returned. For a malformed request only the peer is known.
        std::function<void(const FileRequest&, const Refusal&)> requestRefused{};
        // A datagram at the server's port dropped unread (UdpServer::Handlers::dropped).
        std::function<void(const transport::DroppedDatagram&)> datagramDropped{};
        // The share a request counts against, asked before anything is opened for it;
        // none: every request shares the limits of the settings.
        std::function<TransferShare(const FileRequest&)> shareOf{};
    };

    TftpServer(Settings settings, Handlers handlers, transport::UiHandOver* ui = nullptr);
    ~TftpServer();
    TftpServer(const TftpServer&) = delete;
    TftpServer& operator=(const TftpServer&) = delete;

    // Binds the port on the address alone (the failure is thrown; a port in use
    // names the address and port) and takes requests from then on.
    void start();
    void stop();
    bool running() const { return m_requests.running(); }
    int boundPort() const { return m_requests.boundPort(); }

    // Transfers started and still running: not ended, nor ending because their peer moved on.
    std::size_t transferCount() const;
    std::vector<TransferProgress> progress() const;

  private:
    // Why a request gets no transfer.
    struct Refused {
        Refusal refusal;
        bool byHandler = false; // a handler's own answer, which its caller already knows
    };
    using Opened = std::variant<std::unique_ptr<transport::Stream>, Refused>;

    void serveRequest(const transport::IncomingDatagram& datagram);
    std::optional<Refused> startTransfer(FileRequest& request);
    TransferShare shareOf(const FileRequest& request) const;
    std::optional<Refusal> refusalWhenBusy(const FileRequest& request, const TransferShare& share) const;
    Opened openStream(const FileRequest& request) const;
    Opened openFile(const FileRequest& request) const;
    // Ends, as delivered, a read transfer to the peer that waits only for its last ACK.
    void endWaitingFor(const TftpPeer& peer);
    void reapFinished();
    // On the transfer thread, once the transfer's exchange is over.
    void report(TftpTransfer& transfer);

    // Whether results posted to the UI thread may still be reported: a posted task
    // may run after the server has gone. Shared with the tasks.
    struct ReportGate {
        std::recursive_mutex mutex; // held while a result is reported; a handler may destroy the server
        bool open = true;
    };

    const Settings m_settings;
    const Handlers m_handlers;
    transport::UiHandOver& m_ui;
    const std::shared_ptr<ReportGate> m_reportGate = std::make_shared<ReportGate>();
    std::uint64_t m_lastRequestId = 0; // requests are served one at a time
    mutable std::mutex m_mutex;
    std::list<std::unique_ptr<TftpTransfer>> m_transfers; // reaped once reported
    std::unique_ptr<TransferRunner> m_runner;             // ends before the transfers it runs
    transport::UdpServer m_requests;                      // last: it stops first
};

} // namespace tftp
