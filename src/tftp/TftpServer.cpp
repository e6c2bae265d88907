#include "tftp/TftpServer.h"

#include "tftp/TftpPeerChannel.h"
#include "tftp/TftpTransferLoop.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace tftp
{

namespace
{

bool isAbsoluteOrClimbing(const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// One transfer, on a thread and a socket of its own. A read request's transfer
// sends, a write request's receives.
class TftpTransfer
{
  public:
    TftpTransfer(TftpServer& server, FileRequest request, std::unique_ptr<transport::Stream> stream)
        : m_server(server), m_request(std::move(request)), m_stream(std::move(stream)),
          m_position(m_stream->sharePosition()), m_size(m_request.write ? 0 : m_stream->size()),
          m_channel(m_request.peer, server.m_stopping, m_movedOn)
    {
    }
    ~TftpTransfer() { join(); }
    TftpTransfer(const TftpTransfer&) = delete;
    TftpTransfer& operator=(const TftpTransfer&) = delete;

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    // Ended: the peer is done with, only the report and the thread's exit remain.
    bool ended() const { return m_ended.load(std::memory_order_acquire); }
    // Running: neither ended nor told that its peer has moved on.
    bool running() const { return !ended() && !m_movedOn.load(std::memory_order_acquire); }
    // Finished: the thread has nothing left to do and can be joined.
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    const FileRequest& request() const { return m_request; }
    TransferProgress progress() const { return {m_request, m_position->load(std::memory_order_acquire), m_size}; }
    // A read transfer whose last block has gone out, waiting for its ACK.
    bool awaitsLastAck() const { return !m_request.write && m_channel.lastSent() && running(); }
    // Ends the wait of the transfer's loop (the server's m_stopping or m_movedOn says why).
    void wake() { m_channel.wake(); }
    void peerMovedOn()
    {
        m_movedOn.store(true, std::memory_order_release);
        wake();
    }

  private:
    void run();

    TftpServer& m_server;
    const FileRequest m_request;
    std::unique_ptr<transport::Stream> m_stream; // read or written on the transfer's thread only
    const transport::Stream::SharedPosition m_position;
    const std::int64_t m_size;
    std::atomic<bool> m_movedOn{false};
    TftpPeerChannel m_channel; // used by the transfer's thread; woken from any
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

// ---------------------------------------------------------------------------------
// Server

TftpServer::TftpServer(Settings settings, Handlers handlers, transport::UiHandOver* ui)
    : m_settings(std::move(settings)), m_handlers(std::move(handlers)), m_reportSync(ui),
      m_requests({.address = m_settings.address, .port = m_settings.port, .receiveBroadcasts = false},
                 {.received = [this](const transport::IncomingDatagram& datagram) { serveRequest(datagram); },
                  .dropped = m_handlers.datagramDropped},
                 ui)
{
}

TftpServer::~TftpServer()
{
    m_requests.stop(); // the listener must not deliver into a half-destroyed server
    m_stopping.store(true, std::memory_order_release);

    // A transfer may be waiting for the UI thread, which may be this one: release it,
    // and let no transfer that ends from now on wait for a report.
    m_reportSync.cancel();
    std::list<std::unique_ptr<TftpTransfer>> transfers;
    {
        std::lock_guard lock(m_mutex);
        transfers = std::move(m_transfers);
    }
    for (const auto& transfer : transfers)
        transfer->wake();
    transfers.clear(); // joins each
}

void TftpServer::start()
{
    try {
        m_requests.start();
    } catch (const transport::AddressInUseError&) {
        throw transport::AddressInUseError(m_settings.address, m_settings.port);
    }
}

void TftpServer::stop()
{
    m_requests.stop();
}

std::size_t TftpServer::transferCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_transfers.begin(), m_transfers.end(),
                                                  [](const auto& transfer) { return transfer->running(); }));
}

std::vector<TransferProgress> TftpServer::progress() const
{
    std::lock_guard lock(m_mutex);
    std::vector<TransferProgress> running;
    for (const auto& transfer : m_transfers)
        if (transfer->running())
            running.push_back(transfer->progress());
    return running;
}

void TftpServer::serveRequest(const transport::IncomingDatagram& datagram)
{
    try {
        if (m_handlers.datagramReceived)
            m_handlers.datagramReceived();
    } catch (...) {
        return; // the handler's own failure: no ERROR packet, keep listening
    }
    FileRequest request{.peer = {datagram.senderAddress(), datagram.senderPort()}, .id = ++m_lastRequestId};
    std::optional<Refused> refused;
    try {
        const tftp::Request parsed = tftp::parseRequest(datagram.bytes(), request.peer.address, request.peer.port);
        request.fileName = parsed.fileName;
        request.write = parsed.opcode == tftp::OpWRQ;
        request.options = parsed.options;
        refused = startTransfer(request);
    } catch (const std::exception& failure) {
        refused = Refused{{errorCodeFor(failure), failure.what()}};
    }
    if (!refused)
        return;
    try {
        datagram.reply(tftp::buildError(refused->refusal.code, refused->refusal.message));
    } catch (...) {
        // An answer that cannot be sent leaves nothing else to do.
    }
    if (!refused->byHandler && m_handlers.requestRefused) {
        try {
            m_handlers.requestRefused(request, refused->refusal);
        } catch (...) {
        }
    }
}

std::optional<TftpServer::Refused> TftpServer::startTransfer(const FileRequest& request)
{
    if (!request.write)
        endWaitingFor(request.peer);
    // Requests from spoofed ports cost a thread, a socket and a file each: refuse
    // them before anything is opened.
    reapFinished();
    if (auto busy = refusalWhenBusy(request))
        return Refused{std::move(*busy)};

    Opened opened = openStream(request);
    if (auto* refused = std::get_if<Refused>(&opened))
        return std::move(*refused);
    try {
        auto transfer = std::make_unique<TftpTransfer>(*this, request,
                                                       std::move(std::get<std::unique_ptr<transport::Stream>>(opened)));
        TftpTransfer& started = *transfer;
        {
            std::lock_guard lock(m_mutex);
            m_transfers.push_back(std::move(transfer));
        }
        try {
            started.start();
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_transfers.pop_back(); // nothing else adds: requests are served one at a time
            throw;
        }
    } catch (const std::exception& failure) {
        return Refused{{TftpErrorCode::NotDefined, failure.what()}};
    }
    return std::nullopt;
}

std::optional<Refusal> TftpServer::refusalWhenBusy(const FileRequest& request) const
{
    std::size_t running = 0, fromAddress = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& transfer : m_transfers) {
            if (!transfer->running())
                continue;
            ++running;
            if (transfer->request().peer.address == request.peer.address)
                ++fromAddress;
        }
    }
    const std::size_t perAddress = m_settings.maxTransfersPerAddress;
    if (running >= m_settings.maxTransfers || (perAddress > 0 && fromAddress >= perAddress))
        return Refusal{TftpErrorCode::NotDefined, kServerBusyMessage};
    return std::nullopt;
}

void TftpServer::endWaitingFor(const TftpPeer& peer)
{
    std::lock_guard lock(m_mutex);
    for (const auto& transfer : m_transfers) {
        const TftpPeer& other = transfer->request().peer;
        if (other.port == peer.port && other.address == peer.address && transfer->awaitsLastAck())
            transfer->peerMovedOn();
    }
}

// The handler's answer, or the engine's own refusal when it opens the file itself.
TftpServer::Opened TftpServer::openStream(const FileRequest& request) const
{
    const RequestHandler& handler = request.write ? m_handlers.write : m_handlers.read;
    if (!handler) {
        if (request.write)
            return Refused{{TftpErrorCode::AccessViolation, "Write requests are refused"}};
        return openFile(request);
    }
    RequestAnswer answer;
    try {
        answer = handler(request);
    } catch (const std::exception& failure) {
        return Refused{{errorCodeFor(failure), failure.what()}, true};
    } catch (...) {
        return Refused{{TftpErrorCode::NotDefined, "Unknown failure"}, true};
    }
    if (auto* refusal = std::get_if<Refusal>(&answer))
        return Refused{std::move(*refusal), true};
    if (auto* stream = std::get_if<std::unique_ptr<transport::Stream>>(&answer); stream && *stream)
        return std::move(*stream);
    return openFile(request);
}

TftpServer::Opened TftpServer::openFile(const FileRequest& request) const
{
    const std::string& name = request.fileName;
    const Refused outside{{TftpErrorCode::AccessViolation, "Access to " + name + " denied"}};
    if (isAbsoluteOrClimbing(name))
        return outside;
    const auto mode = request.write ? transport::FileStream::Mode::Create : transport::FileStream::Mode::OpenRegular;
    try {
        return std::make_unique<transport::FileStream>(m_settings.rootDirectory, name, mode);
    } catch (const transport::FileOutsideError&) {
        return outside; // a symbolic link out of the root
    } catch (const transport::FileCreateError&) {
        return Refused{{TftpErrorCode::AllocationExceeded, "Cannot create file " + name}};
    } catch (const transport::FileOpenError&) {
        return Refused{{TftpErrorCode::FileNotFound, "Cannot open file " + name}};
    }
}

void TftpServer::reapFinished()
{
    std::list<std::unique_ptr<TftpTransfer>> ended;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_transfers.begin(); it != m_transfers.end();) {
            auto next = std::next(it);
            if ((*it)->finished())
                ended.splice(ended.end(), m_transfers, it);
            it = next;
        }
    }
    for (auto& transfer : ended)
        transfer->join();
}

// ---------------------------------------------------------------------------------
// Transfer threads

void TftpTransfer::run()
{
    TransferResult result{.request = m_request, .started = std::chrono::system_clock::now()};
    {
        TftpTransferLoop loop(!m_request.write, *m_stream, m_request.options, m_request.peer.address,
                              m_request.peer.port,
                              {.resendWait = m_server.m_settings.resendWait, .resends = m_server.m_settings.resends});
        const TransferOutcome outcome = loop.run(m_channel);
        result.status = outcome.complete ? TransferResult::Status::Complete : TransferResult::Status::Failed;
        result.acknowledged = outcome.acknowledged;
        result.message = outcome.message;
        result.blockSize = outcome.blockSize;
        result.bytes = outcome.bytes;
        result.file = outcome.file;
    }
    m_stream.reset(); // a file written is closed before anyone hears of it
    result.ended = std::chrono::system_clock::now();

    // Before the report: whoever sees it may start the next transfer at once.
    m_ended.store(true, std::memory_order_release);
    if (m_server.m_handlers.transferFinished)
        m_server.m_reportSync.run([&] { m_server.m_handlers.transferFinished(result); });
    m_finished.store(true, std::memory_order_release);
}

} // namespace tftp
