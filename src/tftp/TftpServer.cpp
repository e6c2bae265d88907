/*
 * Turns each datagram at the server port into a running transfer or a refusal sent back as an
 * ERROR packet. serveRequest() parses it and startTransfer() checks the limits, opens the stream
 * and gives the new transfer to the runner. When the exchange is over the runner calls report(),
 * which posts the result to the UI hand-over. The transfer list is shared under m_mutex, and
 * m_reportGate decides whether a posted result may still reach its handler.
 */
#include "tftp/TftpServer.h"

#include "tftp/TftpTransfer.h"
#include "tftp/TransferRunner.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace tftp
{

namespace
{

// Compares whole components between slashes, so "a/../b" and "a/.." are caught while "a..b"
// passes. The last component ends at the end of the name, which puts start one past the size and
// ends the loop.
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

TftpServer::TftpServer(Settings settings, Handlers handlers, transport::UiHandOver* ui)
    : m_settings(std::move(settings)), m_handlers(std::move(handlers)),
      m_ui(ui ? *ui : transport::InlineHandOver::instance()),
      m_runner(std::make_unique<TransferRunner>([this](TftpTransfer& transfer) { report(transfer); })),
      m_requests({.address = m_settings.address, .port = m_settings.port, .receiveBroadcasts = false},
                 {.received = [this](const transport::IncomingDatagram& datagram) { serveRequest(datagram); },
                  .dropped = m_handlers.datagramDropped},
                 ui)
{
}

TftpServer::~TftpServer()
{
    m_requests.stop(); // the listener must not deliver into a half-destroyed server
    {
        // Waits for a report running on another thread (inline); results still
        // posted, and those of the transfers about to end, find the gate closed.
        std::lock_guard lock(m_reportGate->mutex);
        m_reportGate->open = false;
    }
    // The gate's lock is released before this: the reset joins the transfer thread, which may
    // itself need that mutex to get through a report when results are handed over inline.
    m_runner.reset(); // the transfers still running end, their peers told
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
    // Finished transfers stay in the list until the next request reaps them, so the size of the
    // list could be too high.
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
    // Filled in before parsing, so that a refusal of a malformed request can still name its peer.
    // Such a request uses up an id too, which leaves gaps between the ids of transfers.
    FileRequest request{.peer = {datagram.senderAddress(), datagram.senderPort()},
                        .localAddress = datagram.localAddress(),
                        .id = ++m_lastRequestId};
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
    // The peer is answered first, and a reply that fails does not keep the handler from hearing of
    // the refusal.
    if (!refused->byHandler && m_handlers.requestRefused) {
        try {
            m_handlers.requestRefused(request, refused->refusal);
        } catch (...) {
        }
    }
}

std::optional<TftpServer::Refused> TftpServer::startTransfer(FileRequest& request)
{
    // Comes before the limits are checked, as a transfer whose peer has moved on no longer counts
    // as running. With one transfer allowed per address, a client whose last ACK was lost could
    // otherwise not ask for its next file from the same port.
    if (!request.write)
        endWaitingFor(request.peer);
    // Requests from spoofed ports cost a socket and a file each: refuse
    // them before anything is opened.
    reapFinished();
    const TransferShare share = shareOf(request);
    // Stored before the transfer is made from the request: refusalWhenBusy() later compares this
    // name to count the transfer against its share.
    request.share = share.name;
    if (auto busy = refusalWhenBusy(request, share))
        return Refused{std::move(*busy)};
    // With a longest timeout of 10, a request for 30 loses the option and one for 10 keeps it.
    // This happens before the stream is opened, so the request handler sees the options as they
    // will be answered.
    if (const auto& asked = request.options.timeout;
        asked && share.longestTimeoutSeconds && *asked > *share.longestTimeoutSeconds)
        request.options.timeout.reset();

    Opened opened = openStream(request);
    if (auto* refused = std::get_if<Refused>(&opened))
        return std::move(*refused);
    try {
        auto transfer = std::make_unique<TftpTransfer>(
            request, std::move(std::get<std::unique_ptr<transport::Stream>>(opened)),
            TransferTiming{.resendWait = m_settings.resendWait, .resends = m_settings.resends});
        // The reference stays good after the move below, which passes on the pointer and leaves
        // the transfer where it is.
        TftpTransfer& started = *transfer;
        {
            std::lock_guard lock(m_mutex);
            m_transfers.push_back(std::move(transfer));
        }
        try {
            m_runner->add(started);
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

TransferShare TftpServer::shareOf(const FileRequest& request) const
{
    if (m_handlers.shareOf)
        return m_handlers.shareOf(request);
    // The name stays empty here, so all requests fall into one share, and no longest timeout is
    // set.
    return {.maxTransfers = m_settings.maxTransfers, .maxTransfersPerAddress = m_settings.maxTransfersPerAddress};
}

std::optional<Refusal> TftpServer::refusalWhenBusy(const FileRequest& request, const TransferShare& share) const
{
    std::size_t running = 0, fromAddress = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& transfer : m_transfers) {
            if (!transfer->running() || transfer->request().share != share.name)
                continue;
            ++running;
            if (transfer->request().peer.address == request.peer.address)
                ++fromAddress;
        }
    }
    // The address limit is tested first, so it is the one reported when both are reached. A limit
    // of 0 means none for an address, but a maxTransfers of 0 refuses every request. Requests are
    // served one at a time, so the counts can only fall before the new transfer is added.
    const std::size_t perAddress = share.maxTransfersPerAddress;
    if (perAddress > 0 && fromAddress >= perAddress)
        return Refusal{TftpErrorCode::NotDefined, kServerBusyMessage, Refusal::Limit::TransfersPerAddress};
    if (running >= share.maxTransfers)
        return Refusal{TftpErrorCode::NotDefined, kServerBusyMessage, Refusal::Limit::Transfers};
    return std::nullopt;
}

void TftpServer::endWaitingFor(const TftpPeer& peer)
{
    bool movedOn = false;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& transfer : m_transfers) {
            const TftpPeer& other = transfer->request().peer;
            if (other.port == peer.port && other.address == peer.address && transfer->awaitsLastAck()) {
                transfer->peerMovedOn();
                movedOn = true;
            }
        }
    }
    // The loop only marks transfers; the runner is asked once to look for them, after the lock is
    // released.
    if (movedOn)
        m_runner->lookForMovedOn();
}

// The handler's answer, or the engine's own refusal when it opens the file itself.
TftpServer::Opened TftpServer::openStream(const FileRequest& request) const
{
    const RequestHandler& handler = request.write ? m_handlers.write : m_handlers.read;
    if (!handler) {
        if (request.write) // nothing may be written to this host
            return Refused{{TftpErrorCode::AccessViolation, "Access to " + request.fileName + " denied"}};
        return openFile(request);
    }
    RequestAnswer answer;
    try {
        answer = handler(request);
    } catch (const std::exception& failure) {
        // Marked as the handler's own answer, so a handler that throws does not also set off
        // requestRefused.
        return Refused{{errorCodeFor(failure), failure.what()}, true};
    } catch (...) {
        return Refused{{TftpErrorCode::NotDefined, "Unknown failure"}, true};
    }
    if (auto* refusal = std::get_if<Refusal>(&answer))
        return Refused{std::move(*refusal), true};
    // A null stream is treated like ServeFromRoot and falls through to openFile().
    if (auto* stream = std::get_if<std::unique_ptr<transport::Stream>>(&answer); stream && *stream)
        return std::move(*stream);
    return openFile(request);
}

TftpServer::Opened TftpServer::openFile(const FileRequest& request) const
{
    const std::string& name = request.fileName;
    const Refused outside{{TftpErrorCode::AccessViolation, "Access to " + name + " denied"}};
    // Checks the text of the name alone, before the file system is touched; links are left to
    // FileStream. Both cases give the same refusal. Exceptions not caught below go up to
    // serveRequest(), which picks their error code.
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
    std::lock_guard lock(m_mutex);
    // A transfer counts as finished only once report() has marked it, so none is destroyed while
    // its result is still being taken.
    std::erase_if(m_transfers, [](const auto& transfer) { return transfer->finished(); });
}

void TftpServer::report(TftpTransfer& transfer)
{
    TransferResult result = transfer.finish(); // the stream is released before anyone hears of the end
    // From here on a new request may destroy the transfer on another thread, so nothing below may
    // touch it.
    transfer.markFinished();                   // the result is a copy: the transfer may go
    if (!m_handlers.transferFinished)
        return;
    // The task shares ownership of the gate but holds a plain pointer to the server, so it must
    // find the gate open before it uses a member. The lock is kept while the handler runs, which
    // makes a destructor on another thread wait. If the handler destroys the server itself, the
    // task's copy keeps the mutex alive until it is unlocked.
    m_ui.post([this, gate = m_reportGate, result = std::move(result)] {
        std::lock_guard lock(gate->mutex);
        if (gate->open)
            m_handlers.transferFinished(result);
    });
}

} // namespace tftp
