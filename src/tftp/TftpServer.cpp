#include "TftpServer.h"

#include "TftpTransferLoop.h"
#include "UdpClient.h"

#include <algorithm>
#include <chrono>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace
{

// The transfer's socket as the loop sees it. The server's wake descriptor ends a
// wait early when the server is being destroyed.
class PeerChannelIo final : public TransferIo
{
  public:
    PeerChannelIo(UdpClient& channel, const TftpPeer& peer, int wakeFd, const std::atomic<bool>& stopping)
        : m_channel(channel), m_peer(peer), m_wakeFd(wakeFd), m_stopping(stopping)
    {
    }

    void sendToPeer(const char* data, std::size_t size) override
    {
        m_channel.sendTo(m_peer.address, m_peer.port, {data, size});
    }

    void sendTo(const std::string& address, int port, const char* data, std::size_t size) override
    {
        m_channel.sendTo(address, port, {data, size});
    }

    Wait receive(int timeoutMs, std::size_t bufferSize, Datagram& datagram) override
    {
        if (m_stopping.load(std::memory_order_acquire))
            return Wait::Stopped;
        if (m_channel.receive(datagram, bufferSize, timeoutMs, m_wakeFd))
            return Wait::Datagram;
        return m_stopping.load(std::memory_order_acquire) ? Wait::Stopped : Wait::Silence;
    }

  private:
    UdpClient& m_channel;
    const TftpPeer& m_peer;
    int m_wakeFd;
    const std::atomic<bool>& m_stopping;
};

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
    TftpTransfer(TftpServer& server, FileRequest request, std::unique_ptr<Stream> stream)
        : m_server(server), m_request(std::move(request)), m_stream(std::move(stream)),
          m_position(m_stream->sharePosition()), m_size(m_request.write ? 0 : m_stream->size())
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
    // Finished: the thread has nothing left to do and can be joined.
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    TransferProgress progress() const { return {m_request, m_position->load(std::memory_order_acquire), m_size}; }

  private:
    void run();

    TftpServer& m_server;
    const FileRequest m_request;
    std::unique_ptr<Stream> m_stream; // read or written on the transfer's thread only
    const Stream::SharedPosition m_position;
    const std::int64_t m_size;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

// ---------------------------------------------------------------------------------
// Server

TftpServer::TftpServer(Settings settings, Handlers handlers, UiHandOver* ui)
    : m_settings(std::move(settings)), m_handlers(std::move(handlers)), m_reportSync(ui),
      m_requests({.address = m_settings.address, .port = m_settings.port},
                 {.received = [this](const IncomingDatagram& datagram) { serveRequest(datagram); }}, ui)
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_wakeFd < 0)
        throw SocketAllocationError();
}

TftpServer::~TftpServer()
{
    m_requests.stop(); // the listener must not deliver into a half-destroyed server
    m_stopping.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);

    // A transfer may be waiting for the UI thread, which may be this one: release it,
    // and let no transfer that ends from now on wait for a report.
    m_reportSync.cancel();
    std::list<std::unique_ptr<TftpTransfer>> transfers;
    {
        std::lock_guard lock(m_mutex);
        transfers = std::move(m_transfers);
    }
    transfers.clear(); // joins each
    ::close(m_wakeFd);
}

void TftpServer::start()
{
    m_requests.start();
}

void TftpServer::stop()
{
    m_requests.stop();
}

std::size_t TftpServer::transferCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_transfers.begin(), m_transfers.end(), [](const auto& transfer) { return !transfer->ended(); }));
}

std::vector<TransferProgress> TftpServer::progress() const
{
    std::lock_guard lock(m_mutex);
    std::vector<TransferProgress> running;
    for (const auto& transfer : m_transfers)
        if (!transfer->ended())
            running.push_back(transfer->progress());
    return running;
}

void TftpServer::serveRequest(const IncomingDatagram& datagram)
{
    try {
        if (m_handlers.datagramReceived)
            m_handlers.datagramReceived();
    } catch (...) {
        return; // the handler's own failure: no ERROR packet, keep listening
    }
    // Every failure is answered; one that cannot be sent leaves nothing else to do.
    try {
        try {
            const tftp::Request parsed =
                tftp::parseRequest(datagram.bytes(), datagram.senderAddress(), datagram.senderPort());
            startTransfer({parsed.fileName,
                           {datagram.senderAddress(), datagram.senderPort()},
                           parsed.opcode == tftp::OpWRQ,
                           parsed.blockSize});
        } catch (const std::exception& failure) {
            datagram.reply(tftp::buildError(errorCodeFor(failure), failure.what()));
        } catch (...) {
            datagram.reply(tftp::buildError(TftpErrorCode::NotDefined, "Unknown failure"));
        }
    } catch (...) {
    }
}

void TftpServer::startTransfer(const FileRequest& request)
{
    // Requests from spoofed ports cost a thread, a socket and a file each: refuse
    // them before anything is opened.
    reapFinished();
    if (transferCount() >= maxTransfers)
        throw ServerBusyError();

    auto transfer = std::make_unique<TftpTransfer>(*this, request, openStream(request));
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
}

// The handler's answer; a refusal is thrown as the TFTP error it names.
std::unique_ptr<Stream> TftpServer::openStream(const FileRequest& request) const
{
    const RequestHandler& handler = request.write ? m_handlers.write : m_handlers.read;
    if (!handler) {
        if (request.write)
            throw TftpAccessViolation("Write requests are refused");
        return openFile(request);
    }
    RequestAnswer answer = handler(request);
    if (auto* refusal = std::get_if<Refusal>(&answer))
        throw TftpRefusal(refusal->code, refusal->message);
    if (auto* stream = std::get_if<std::unique_ptr<Stream>>(&answer); stream && *stream)
        return std::move(*stream);
    return openFile(request);
}

std::unique_ptr<Stream> TftpServer::openFile(const FileRequest& request) const
{
    const std::string& name = request.fileName;
    if (isAbsoluteOrClimbing(name))
        throw TftpAccessViolation("Access to " + name + " denied");
    const std::string path = m_settings.rootDirectory.empty() ? name : m_settings.rootDirectory + "/" + name;
    if (request.write) {
        try {
            return std::make_unique<FileStream>(path, FileStream::Mode::Create);
        } catch (const FileCreateError&) {
            throw TftpAllocationExceeded("Cannot create file " + name);
        }
    }
    try {
        return std::make_unique<FileStream>(path, FileStream::Mode::OpenRegular);
    } catch (const FileOpenError&) {
        throw TftpFileNotFound("Cannot open file " + name);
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
        UdpClient channel;
        TftpTransferLoop loop(!m_request.write, *m_stream, m_request.blockSize, m_request.peer.address,
                              m_request.peer.port);
        PeerChannelIo io(channel, m_request.peer, m_server.m_wakeFd, m_server.m_stopping);
        try {
            loop.run(io);
        } catch (const std::exception& failure) {
            result.message = failure.what();
            try {
                const std::string packet = tftp::buildError(errorCodeFor(failure), failure.what());
                channel.sendTo(m_request.peer.address, m_request.peer.port, packet);
            } catch (...) {
            }
        }
        result.status = loop.endReached() ? TransferResult::Status::Complete : TransferResult::Status::Failed;
        result.blockSize = loop.blockSize();
        result.bytes = loop.bytesMoved();
        result.file = loop.startState();
    }
    m_stream.reset(); // a file written is closed before anyone hears of it
    result.ended = std::chrono::system_clock::now();

    // Before the report: whoever sees it may start the next transfer at once.
    m_ended.store(true, std::memory_order_release);
    if (m_server.m_handlers.transferFinished)
        m_server.m_reportSync.run([&] { m_server.m_handlers.transferFinished(result); });
    m_finished.store(true, std::memory_order_release);
}
