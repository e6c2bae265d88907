/*
 * Answers TFTP read and write requests by running each accepted one on a thread of its own. A
 * datagram goes from DoUDPRead through ServeRequest to startTransfer, which settles the stream and
 * puts a thread object in m_transfers; Execute then runs the packet loop on the transfer's own
 * socket and hands the outcome to the UI thread. The mutex guards that list, while m_stopping and
 * the wake descriptor tell running transfers that the server is ending. Finished threads stay
 * listed until the next request or the destructor joins them.
 */
#include "IdTrivialFTPServer.h"

#include "TftpTransferLoop.h"

#include <algorithm>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

// The transfer's PeerChannel as the loop sees it. The server's wake descriptor ends
// a wait early when the server is being destroyed.
class PeerChannelIo final : public TransferIo {
public:
    PeerChannelIo(TIdUDPClient& channel, int wakeFd, const std::atomic<bool>& stopping)
        : m_channel(channel), m_wakeFd(wakeFd), m_stopping(stopping)
    {
    }

    void sendToPeer(const char* data, std::size_t size) override { m_channel.Send(data, size); }

    void sendTo(const std::string& address, int port, const char* data, std::size_t size) override
    {
        m_channel.SendTo(address, port, data, size);
    }

    Wait receive(int timeoutMs, std::size_t bufferSize, Datagram& datagram) override
    {
        // Checked before waiting too, so a loop that keeps receiving datagrams still notices the
        // shutdown.
        if (m_stopping.load(std::memory_order_acquire))
            return Wait::Stopped;
        m_channel.ReceiveTimeout = timeoutMs;
        m_channel.BufferSize = static_cast<int>(bufferSize);
        if (m_channel.ReceiveInto(datagram, m_wakeFd))
            return Wait::Datagram;
        // No datagram means either a timeout or a wake-up; the flag tells them apart, so a
        // shutdown is not taken for a silent peer.
        return m_stopping.load(std::memory_order_acquire) ? Wait::Stopped : Wait::Silence;
    }

private:
    TIdUDPClient& m_channel;
    int m_wakeFd;
    const std::atomic<bool>& m_stopping;
};

// Looks at whole path components: "logs/../x" is refused for its second one, while "a..b" passes.
bool isAbsoluteOrClimbing(const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return true;
    std::size_t start = 0;
    // With <=, a name ending in '/' gets one last empty component; start then becomes size + 1 and
    // the loop ends.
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

TIdTrivialFTPServer::TIdTrivialFTPServer(UiHandOver* ui) : TIdUDPServer(ui), m_reportSync(ui)
{
    DefaultPort = DefaultTftpPort;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_wakeFd < 0)
        throw EIdCannotAllocateSocket();
}

TIdTrivialFTPServer::~TIdTrivialFTPServer()
{
    SetActive(false); // the listener must not deliver into a half-destroyed server
    // Set before the wake-up, so a transfer that the descriptor wakes finds the flag already true.
    m_stopping.store(true, std::memory_order_release);
    // An eventfd takes an 8-byte count. One write wakes all the waits, since the descriptor stays
    // readable until someone reads the count.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);

    // A transfer may be waiting for the UI thread, which may be this one: release it,
    // and let no transfer that ends from now on wait for a report.
    m_reportSync.cancel();
    // The list is moved out so that the joins below happen without holding the mutex.
    std::list<std::unique_ptr<TIdTFTPServerThread>> transfers;
    {
        std::lock_guard lock(m_mutex);
        transfers = std::move(m_transfers);
    }
    // The wake descriptor may be closed only after this, because transfers wait on it until they
    // end.
    transfers.clear(); // joins each
    ::close(m_wakeFd);
}

std::size_t TIdTrivialFTPServer::TransferCount() const
{
    std::lock_guard lock(m_mutex);
    std::size_t running = 0;
    // Ended transfers can still be listed, as they are removed only by a later request, so they
    // are left out of the count.
    for (const auto& transfer : m_transfers)
        running += transfer->Finished() ? 0 : 1;
    return running;
}

void TIdTrivialFTPServer::DoUDPRead(TStream& AData, TIdSocketHandle& ABinding)
{
    ServeRequest(AData, ABinding);
}

void TIdTrivialFTPServer::ServeRequest(TStream& AData, TIdSocketHandle& ABinding)
{
    try {
        // The qualified call runs the base class's handling; an unqualified one would come back
        // here through the override and never end.
        TIdUDPServer::DoUDPRead(AData, ABinding); // OnUDPRead
    } catch (...) {
        return; // the handler's own failure: no ERROR packet, keep listening
    }
    try {
        // Takes what is left from the stream's current position, so a handler that has read part
        // of the datagram shortens what is parsed. A position past the end gives an empty request,
        // which parseRequest rejects.
        std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(AData.Size() - AData.Position(), 0)), '\0');
        bytes.resize(AData.Read(bytes.data(), bytes.size()));
        const tftp::Request request = tftp::parseRequest(bytes, ABinding.PeerIP, ABinding.PeerPort);
        const TPeerInfo peer{ABinding.PeerIP, ABinding.PeerPort};
        // parseRequest lets only the two request opcodes through, so anything but a read is a
        // write.
        if (request.opcode == tftp::OpRRQ)
            StartReadTransfer(request.fileName, request.mode, peer, request.blockSize);
        else
            StartWriteTransfer(request.fileName, request.mode, peer, request.blockSize);
    } catch (const std::exception& failure) {
        // The reply itself can fail; that is swallowed so that one unreachable peer does not
        // disturb the listener.
        try {
            SendErrorPacket(ABinding, ABinding.PeerIP, ABinding.PeerPort, failure);
        } catch (...) {
        }
    } catch (...) {
        try {
            SendErrorPacket(ABinding, ABinding.PeerIP, ABinding.PeerPort, TftpErrorCode::NotDefined, "Unknown failure");
        } catch (...) {
        }
    }
}

TransferMode TIdTrivialFTPServer::ParseTransferMode(const std::string& text) const
{
    return tftp::parseTransferMode(text);
}

void TIdTrivialFTPServer::StartReadTransfer(const std::string& FileName, TransferMode Mode,
                                            const TPeerInfo& PeerInfo, std::int32_t BlockSize)
{
    startTransfer(false, FileName, Mode, PeerInfo, BlockSize);
}

void TIdTrivialFTPServer::StartWriteTransfer(const std::string& FileName, TransferMode Mode,
                                             const TPeerInfo& PeerInfo, std::int32_t BlockSize)
{
    startTransfer(true, FileName, Mode, PeerInfo, BlockSize);
}

// Throws on any refusal or failed start, and ServeRequest turns the exception into the ERROR
// packet. On success the transfer's thread is running when this returns.
void TIdTrivialFTPServer::startTransfer(bool write, const std::string& FileName, TransferMode Mode,
                                        const TPeerInfo& PeerInfo, std::int32_t BlockSize)
{
    // Requests from spoofed ports cost a thread, a socket and a file each: refuse
    // them before anything is opened.
    reapFinished();
    if (TransferCount() >= MaxTransfers)
        throw EServerBusy();

    // A copy, because the handler may rewrite the name; openFile then checks and opens the
    // rewritten one.
    std::string name = FileName;
    bool grantAccess = true;
    TStream* stream = nullptr;
    bool freeStreamOnComplete = true;
    std::unique_ptr<TStream> owned; // the engine's stream is freed if the start fails
    try {
        const TAccessFileEvent& event = write ? OnWriteFile : OnReadFile;
        if (event)
            event(*this, name, PeerInfo, grantAccess, stream, freeStreamOnComplete);
        if (!grantAccess)
            throw EIdTFTPAccessViolation("Access to " + name + " denied"); // a stream given stays the handler's
        // Without a stream from the handler the engine opens the file and always owns it, whatever
        // the handler did to the flag.
        if (!stream) {
            owned = openFile(name, write);
            stream = owned.get();
            freeStreamOnComplete = true;
        } else if (freeStreamOnComplete) {
            // Held here from now on, so an exception before the thread has started still frees the
            // handler's stream.
            owned.reset(stream);
        }
        // The class chosen here is what tells Execute the direction.
        std::unique_ptr<TIdTFTPServerThread> thread;
        if (write)
            thread = std::make_unique<TIdTFTPServerReceiveFileThread>(*this, Mode, PeerInfo, stream, freeStreamOnComplete, BlockSize);
        else
            thread = std::make_unique<TIdTFTPServerSendFileThread>(*this, Mode, PeerInfo, stream, freeStreamOnComplete, BlockSize);
        TIdTFTPServerThread& started = *thread;
        {
            // Listed before it starts, so no transfer runs that the destructor would not find and
            // join.
            std::lock_guard lock(m_mutex);
            m_transfers.push_back(std::move(thread));
        }
        try {
            started.Start();
        } catch (...) {
            // The object removed here has no running thread, so its destructor joins nothing; the
            // stream is still held by owned and is freed as the exception leaves.
            std::lock_guard lock(m_mutex);
            m_transfers.pop_back(); // nothing else adds: requests are served one at a time
            throw;
        }
        // Only forgets the pointer: a short transfer may have deleted the stream already, so it
        // must not be touched here.
        owned.release(); // the thread owns it now
    } catch (const EFOpenError& failure) {
        if (write)
            throw;
        // For a read, a file that cannot be opened is reported to the peer as not found; the same
        // applies when the handler throws this error.
        throw EIdTFTPFileNotFound(failure.what());
    } catch (const EFCreateError& failure) {
        if (!write)
            throw;
        // For a write, a file that cannot be created is reported as exceeded allocation.
        throw EIdTFTPAllocationExceeded(failure.what());
    }
}

std::unique_ptr<TStream> TIdTrivialFTPServer::openFile(const std::string& name, bool write) const
{
    if (isAbsoluteOrClimbing(name))
        throw EIdTFTPAccessViolation("Access to " + name + " denied");
    // With RootDirectory "/srv/tftp", the name "boot/a.bin" opens "/srv/tftp/boot/a.bin".
    const std::string path = RootDirectory.empty() ? name : RootDirectory + "/" + name;
    if (write) {
        try {
            return std::make_unique<TFileStream>(path, TFileStream::Mode::Create);
        } catch (const EFCreateError&) {
            // Thrown anew with the requested name, since this text goes to the peer and should not
            // carry the path under RootDirectory.
            throw EFCreateError("Cannot create file " + name);
        }
    }
    try {
        return std::make_unique<TFileStream>(path, TFileStream::Mode::OpenRegular);
    } catch (const EFOpenError&) {
        throw EFOpenError("Cannot open file " + name);
    }
}

void TIdTrivialFTPServer::reapFinished()
{
    std::list<std::unique_ptr<TIdTFTPServerThread>> ended;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_transfers.begin(); it != m_transfers.end();) {
            // Taken before the splice, which moves the node into the other list; stepping on from
            // it afterwards would walk that list instead.
            auto next = std::next(it);
            if ((*it)->Finished())
                ended.splice(ended.end(), m_transfers, it);
            it = next;
        }
    }
    // Joined outside the lock. The wait is short and cannot block on the UI thread, because a
    // transfer marks itself finished only after its report is done.
    for (auto& transfer : ended)
        transfer->Join();
}

void TIdTrivialFTPServer::ReportTransferComplete(bool Success, const TPeerInfo& PeerInfo, TStream* AStream,
                                                 bool WriteOperation)
{
    // AStream is null when the engine owned the stream, so the handler must expect that; deleting
    // null does nothing.
    if (OnTransferComplete)
        OnTransferComplete(*this, Success, PeerInfo, AStream, WriteOperation);
    else
        delete AStream;
}

// Answers from the server's own port, for requests that never became a transfer.
void TIdTrivialFTPServer::SendErrorPacket(const TIdSocketHandle& socket, const std::string& address, int port,
                                          TftpErrorCode code, const std::string& message)
{
    socket.SendTo(address, port, tftp::buildError(code, message));
}

void TIdTrivialFTPServer::SendErrorPacket(const TIdSocketHandle& socket, const std::string& address, int port,
                                          const std::exception& failure)
{
    SendErrorPacket(socket, address, port, ErrorCodeFor(failure), failure.what());
}

// Answers from the transfer's own socket, whose port is how a TFTP peer recognises the transfer.
void TIdTrivialFTPServer::SendErrorPacket(TIdUDPClient& socket, const std::string& address, int port,
                                          TftpErrorCode code, const std::string& message)
{
    const std::string packet = tftp::buildError(code, message);
    socket.SendTo(address, port, packet.data(), packet.size());
}

void TIdTrivialFTPServer::SendErrorPacket(TIdUDPClient& socket, const std::string& address, int port,
                                          const std::exception& failure)
{
    SendErrorPacket(socket, address, port, ErrorCodeFor(failure), failure.what());
}

// ---------------------------------------------------------------------------------
// Transfer threads

TIdTFTPServerThread::TIdTFTPServerThread(TIdTrivialFTPServer& server, TransferMode, const TPeerInfo& peer,
                                         TStream* stream, bool ownsStream, std::int32_t blockSize)
    : Stream(stream), PeerChannel(std::make_unique<TIdUDPClient>()), BlockSize(blockSize),
      OwnsStream(ownsStream), Server(server)
{
    PeerChannel->Host = peer.Address;
    PeerChannel->Port = peer.Port;
    PeerChannel->ReceiveTimeout = tftp::RetransmitTimeoutMs;
    // Room for a default-sized DATA packet; Execute sets it again once the loop knows its block
    // size.
    PeerChannel->BufferSize = tftp::DefaultBlockSize + static_cast<int>(tftp::HeaderSize);
}

TIdTFTPServerThread::~TIdTFTPServerThread()
{
    Join();
}

void TIdTFTPServerThread::Start()
{
    // To be called once per object: assigning over a thread that is still joinable ends the
    // program.
    m_thread = std::thread([this] { Execute(); });
}

void TIdTFTPServerThread::Join()
{
    // Makes repeated calls harmless: reapFinished joins first and the destructor then joins again.
    if (m_thread.joinable())
        m_thread.join();
}

void TIdTFTPServerThread::Execute()
{
    const bool receiving = dynamic_cast<const TIdTFTPServerReceiveFileThread*>(this) != nullptr;
    const TPeerInfo peer{PeerChannel->Host, PeerChannel->Port};
    {
        TftpTransferLoop loop(!receiving, *Stream, BlockSize, peer.Address, peer.Port);
        // Compared as 64-bit values before narrowing to int, with 65536 as the upper limit.
        PeerChannel->BufferSize = static_cast<int>(std::min<std::int64_t>(loop.bufferSize(), 65536));
        PeerChannelIo io(*PeerChannel, Server.m_wakeFd, Server.m_stopping);
        try {
            loop.run(io);
        } catch (const std::exception& failure) {
            // A failure to send the ERROR packet stops here, since an exception leaving a thread's
            // function ends the program.
            try {
                Server.SendErrorPacket(*PeerChannel, peer.Address, peer.Port, failure);
            } catch (...) {
            }
        }
        // Read after failures as well: this, and not the absence of an exception, is the success
        // that gets reported.
        EndReached = loop.endReached();
    }

    // Deleted before the report, so an owned file is already closed when the handler runs, and the
    // handler gets null.
    if (OwnsStream) {
        delete Stream;
        Stream = nullptr;
    }
    // Waits for the UI thread, which is why the lambda may refer to this function's locals.
    const bool reported = Server.runOnUiThread(
        [&] { Server.ReportTransferComplete(EndReached, peer, Stream, receiving); });
    if (!reported)
        delete Stream; // the server is going away: nobody will take the stream back
    Stream = nullptr;
    // Frees the channel now; the object itself may stay listed until the next request.
    PeerChannel.reset();

    // Must stay the last step: whoever sees the flag joins this thread and then destroys the
    // object.
    m_finished.store(true, std::memory_order_release);
}
