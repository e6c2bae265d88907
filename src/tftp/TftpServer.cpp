#include "TftpServer.h"

#include "TftpTransferLoop.h"

#include <algorithm>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace
{

// The transfer's peerChannel as the loop sees it. The server's wake descriptor ends
// a wait early when the server is being destroyed.
class PeerChannelIo final : public TransferIo
{
  public:
    PeerChannelIo(UdpClient& channel, int wakeFd, const std::atomic<bool>& stopping)
        : m_channel(channel), m_wakeFd(wakeFd), m_stopping(stopping)
    {
    }

    void sendToPeer(const char* data, std::size_t size) override { m_channel.send(data, size); }

    void sendTo(const std::string& address, int port, const char* data, std::size_t size) override
    {
        m_channel.sendTo(address, port, data, size);
    }

    Wait receive(int timeoutMs, std::size_t bufferSize, Datagram& datagram) override
    {
        if (m_stopping.load(std::memory_order_acquire))
            return Wait::Stopped;
        m_channel.receiveTimeoutMs = timeoutMs;
        m_channel.bufferSize = static_cast<int>(bufferSize);
        if (m_channel.receiveInto(datagram, m_wakeFd))
            return Wait::Datagram;
        return m_stopping.load(std::memory_order_acquire) ? Wait::Stopped : Wait::Silence;
    }

  private:
    UdpClient& m_channel;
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

// ---------------------------------------------------------------------------------
// Server

TftpServer::TftpServer(UiHandOver* ui) : UdpServer(ui), m_reportSync(ui)
{
    defaultPort = defaultTftpPort;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_wakeFd < 0)
        throw SocketAllocationError();
}

TftpServer::~TftpServer()
{
    setActive(false); // the listener must not deliver into a half-destroyed server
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

std::size_t TftpServer::transferCount() const
{
    std::lock_guard lock(m_mutex);
    std::size_t running = 0;
    for (const auto& transfer : m_transfers)
        running += transfer->ended() ? 0 : 1;
    return running;
}

void TftpServer::handleDatagram(Stream& data, UdpBinding& binding)
{
    serveRequest(data, binding);
}

void TftpServer::serveRequest(Stream& data, UdpBinding& binding)
{
    try {
        UdpServer::handleDatagram(data, binding); // onDatagram
    } catch (...) {
        return; // the handler's own failure: no ERROR packet, keep listening
    }
    try {
        std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(data.size() - data.position(), 0)), '\0');
        bytes.resize(data.read(bytes.data(), bytes.size()));
        const tftp::Request request = tftp::parseRequest(bytes, binding.peerAddress, binding.peerPort);
        const TftpPeer peer{binding.peerAddress, binding.peerPort};
        if (request.opcode == tftp::OpRRQ)
            startReadTransfer(request.fileName, request.mode, peer, request.blockSize);
        else
            startWriteTransfer(request.fileName, request.mode, peer, request.blockSize);
    } catch (const std::exception& failure) {
        try {
            sendErrorPacket(binding, binding.peerAddress, binding.peerPort, failure);
        } catch (...) {
        }
    } catch (...) {
        try {
            sendErrorPacket(binding, binding.peerAddress, binding.peerPort, TftpErrorCode::NotDefined,
                            "Unknown failure");
        } catch (...) {
        }
    }
}

TransferMode TftpServer::parseTransferMode(const std::string& text) const
{
    return tftp::parseTransferMode(text);
}

// Both transfer modes move the file's bytes unchanged.
void TftpServer::startReadTransfer(const std::string& fileName, TransferMode, const TftpPeer& peer,
                                   std::int32_t blockSize)
{
    startTransfer(false, fileName, peer, blockSize);
}

void TftpServer::startWriteTransfer(const std::string& fileName, TransferMode, const TftpPeer& peer,
                                    std::int32_t blockSize)
{
    startTransfer(true, fileName, peer, blockSize);
}

void TftpServer::startTransfer(bool write, const std::string& fileName, const TftpPeer& peer, std::int32_t blockSize)
{
    // Requests from spoofed ports cost a thread, a socket and a file each: refuse
    // them before anything is opened.
    reapFinished();
    if (transferCount() >= maxTransfers)
        throw ServerBusyError();

    std::string name = fileName;
    bool grantAccess = true;
    Stream* stream = nullptr;
    bool freeStreamOnComplete = true;
    std::unique_ptr<Stream> owned; // the engine's stream is freed if the start fails
    try {
        const FileRequestHandler& event = write ? onWriteRequest : onReadRequest;
        if (event)
            event(name, peer, grantAccess, stream, freeStreamOnComplete);
        if (!grantAccess)
            throw TftpAccessViolation("Access to " + name + " denied"); // a stream given stays the handler's
        if (!stream) {
            owned = openFile(name, write);
            stream = owned.get();
            freeStreamOnComplete = true;
        } else if (freeStreamOnComplete) {
            owned.reset(stream);
        }
        auto thread = std::make_unique<TftpTransfer>(*this, write, peer, stream, freeStreamOnComplete, blockSize);
        TftpTransfer& started = *thread;
        {
            std::lock_guard lock(m_mutex);
            m_transfers.push_back(std::move(thread));
        }
        try {
            started.start();
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_transfers.pop_back(); // nothing else adds: requests are served one at a time
            throw;
        }
        owned.release(); // the thread owns it now
    } catch (const FileOpenError& failure) {
        if (write)
            throw;
        throw TftpFileNotFound(failure.what());
    } catch (const FileCreateError& failure) {
        if (!write)
            throw;
        throw TftpAllocationExceeded(failure.what());
    }
}

std::unique_ptr<Stream> TftpServer::openFile(const std::string& name, bool write) const
{
    if (isAbsoluteOrClimbing(name))
        throw TftpAccessViolation("Access to " + name + " denied");
    const std::string path = rootDirectory.empty() ? name : rootDirectory + "/" + name;
    if (write) {
        try {
            return std::make_unique<FileStream>(path, FileStream::Mode::Create);
        } catch (const FileCreateError&) {
            throw FileCreateError("Cannot create file " + name);
        }
    }
    try {
        return std::make_unique<FileStream>(path, FileStream::Mode::OpenRegular);
    } catch (const FileOpenError&) {
        throw FileOpenError("Cannot open file " + name);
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

void TftpServer::reportTransferComplete(bool success, const TftpPeer& peer, Stream* stream, bool isWrite)
{
    if (onTransferComplete)
        onTransferComplete(success, peer, stream, isWrite);
    else
        delete stream;
}

void TftpServer::sendErrorPacket(const UdpBinding& socket, const std::string& address, int port, TftpErrorCode code,
                                 const std::string& message)
{
    socket.sendTo(address, port, tftp::buildError(code, message));
}

void TftpServer::sendErrorPacket(const UdpBinding& socket, const std::string& address, int port,
                                 const std::exception& failure)
{
    sendErrorPacket(socket, address, port, errorCodeFor(failure), failure.what());
}

void TftpServer::sendErrorPacket(UdpClient& socket, const std::string& address, int port, TftpErrorCode code,
                                 const std::string& message)
{
    const std::string packet = tftp::buildError(code, message);
    socket.sendTo(address, port, packet.data(), packet.size());
}

void TftpServer::sendErrorPacket(UdpClient& socket, const std::string& address, int port, const std::exception& failure)
{
    sendErrorPacket(socket, address, port, errorCodeFor(failure), failure.what());
}

// ---------------------------------------------------------------------------------
// Transfer threads

TftpTransfer::TftpTransfer(TftpServer& server, bool receiving, const TftpPeer& peer, Stream* stream, bool ownsStream,
                           std::int32_t blockSize)
    : stream(stream), peerChannel(std::make_unique<UdpClient>()), blockSize(blockSize), ownsStream(ownsStream),
      server(server), receiving(receiving)
{
    peerChannel->host = peer.address;
    peerChannel->port = peer.port;
    peerChannel->receiveTimeoutMs = tftp::RetransmitTimeoutMs;
    peerChannel->bufferSize = tftp::DefaultBlockSize + static_cast<int>(tftp::HeaderSize);
}

TftpTransfer::~TftpTransfer()
{
    join();
}

void TftpTransfer::start()
{
    m_thread = std::thread([this] { run(); });
}

void TftpTransfer::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TftpTransfer::run()
{
    const TftpPeer peer{peerChannel->host, peerChannel->port};
    std::string failureReason;
    {
        TftpTransferLoop loop(!receiving, *stream, blockSize, peer.address, peer.port);
        peerChannel->bufferSize = static_cast<int>(loop.bufferSize());
        PeerChannelIo io(*peerChannel, server.m_wakeFd, server.m_stopping);
        try {
            loop.run(io);
        } catch (const std::exception& failure) {
            failureReason = failure.what();
            try {
                server.sendErrorPacket(*peerChannel, peer.address, peer.port, failure);
            } catch (...) {
            }
        }
        endReached = loop.endReached();
    }

    if (ownsStream) {
        delete stream;
        stream = nullptr;
    }
    // Before the report: whoever sees it may start the next transfer at once.
    m_ended.store(true, std::memory_order_release);
    const bool reported = server.runOnUiThread([&] {
        if (!endReached && server.onTransferFailed)
            server.onTransferFailed(peer, failureReason);
        server.reportTransferComplete(endReached, peer, stream, receiving);
    });
    if (!reported)
        delete stream; // the server is going away: nobody will take the stream back
    stream = nullptr;
    peerChannel.reset();

    m_finished.store(true, std::memory_order_release);
}
