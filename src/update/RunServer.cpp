#include "update/RunServer.h"

#include "protocol/FirmwareFiles.h"
#include "protocol/ShownText.h"

namespace update
{

namespace
{

// The one pool without shares, as for any TFTP server. A requester fetches one
// file at a time, but the twins of its repeated requests may linger after it has
// moved on, sending into a closed port until their resends run out.
constexpr std::size_t kSharedTransfers = 64;
constexpr std::size_t kSharedTransfersPerAddress = 8;

RefusalReason reasonOf(const tftp::FileRequest& request, const tftp::Refusal& refusal)
{
    if (request.write)
        return RefusalReason::WriteRequest;
    if (request.fileName.empty())
        return RefusalReason::Malformed; // only the peer is known
    switch (refusal.limit) {
    case tftp::Refusal::Limit::Transfers:
        return RefusalReason::ServerBusy;
    case tftp::Refusal::Limit::TransfersPerAddress:
        return RefusalReason::RequesterBusy;
    case tftp::Refusal::Limit::None:
        break;
    }
    return RefusalReason::Other;
}

} // namespace

RunServer::RunServer(Settings settings, EventHandler events, DebugSink debug, transport::UiHandOver& ui)
    : m_settings(std::move(settings)), m_events(std::move(events)), m_debug(std::move(debug)), m_ui(ui)
{
}

RunServer::~RunServer()
{
    m_engine.reset(); // ends and joins the transfers before the records they report into go
}

void RunServer::start()
{
    tftp::TftpServer::Handlers handlers;
    handlers.read = [this](const tftp::FileRequest& request) { return serve(request); };
    handlers.transferFinished = [this](const tftp::TransferResult& result) { finished(result); };
    handlers.requestRefused = [this](const tftp::FileRequest& request, const tftp::Refusal& refusal) {
        refused(request, refusal);
    };
    handlers.datagramDropped = [this](const transport::DroppedDatagram& datagram) { dropped(datagram); };
    handlers.shareOf = m_settings.shareOf;
    // Without a write handler every write is refused: nothing is ever written to this host.
    m_engine = std::make_unique<tftp::TftpServer>(
        tftp::TftpServer::Settings{.address = m_settings.hostAddress,
                                   .port = m_settings.port,
                                   .maxTransfers = kSharedTransfers,
                                   .maxTransfersPerAddress = kSharedTransfersPerAddress},
        handlers, &m_ui);
    try {
        m_engine->start();
    } catch (...) {
        m_engine.reset();
        throw;
    }
}

void RunServer::stop()
{
    if (m_engine)
        m_engine->stop();
}

void RunServer::cancel()
{
    m_engine.reset(); // the transfers still running end unreported
    std::map<TransferId, Serving> cut;
    {
        std::lock_guard lock(m_mutex);
        cut.swap(m_serving);
    }
    for (auto& [id, serving] : cut) {
        Transfer& transfer = serving.transfer;
        transfer.outcome = Transfer::Outcome::Cancelled;
        transfer.failure = "cancelled";
        transfer.end = WallClock::now();
        transfer.bytesSent = serving.digest->bytesRead;
        m_events({ServerEvent::Kind::Finished, transfer});
    }
}

bool RunServer::serving() const
{
    return m_engine && m_engine->running();
}

int RunServer::boundPort() const
{
    return m_engine ? m_engine->boundPort() : 0;
}

std::optional<RunServer::Progress> RunServer::progressOf(TransferId id) const
{
    if (!m_engine || id == 0)
        return std::nullopt;
    for (const tftp::TransferProgress& progress : m_engine->progress())
        if (progress.request.id == id)
            return Progress{progress.bytes, progress.size};
    return std::nullopt;
}

Transfer RunServer::requestOf(const tftp::FileRequest& request) const
{
    Transfer transfer;
    transfer.id = request.id;
    transfer.fileName =
        protocol::isFirmwareFile(request.fileName) ? request.fileName : protocol::shownText(request.fileName);
    transfer.peerAddress = request.peer.address;
    transfer.peerPort = request.peer.port;
    transfer.start = transfer.end = WallClock::now();
    return transfer;
}

tftp::RequestAnswer RunServer::serve(const tftp::FileRequest& request)
{
    const std::string& name = request.fileName;
    if (!protocol::isFirmwareFile(name)) {
        refuse(requestOf(request), RefusalReason::NotFirmwareFile);
        return tftp::Refusal{tftp::TftpErrorCode::FileNotFound, "File not found"};
    }
    std::unique_ptr<transport::FileStream> file;
    try {
        file =
            std::make_unique<transport::FileStream>(m_settings.folder, name, transport::FileStream::Mode::OpenRegular);
    } catch (const transport::FileOutsideError& outside) {
        refuse(requestOf(request), RefusalReason::LeadsOut);
        return tftp::Refusal{tftp::TftpErrorCode::AccessViolation, outside.what()};
    } catch (const transport::FileOpenError&) {
        refuse(requestOf(request), RefusalReason::NotInFolder);
        return tftp::Refusal{tftp::TftpErrorCode::FileNotFound, "Cannot open file " + name};
    }
    const std::optional<transport::FileState> state = file->fileState();
    const auto checked = m_settings.digests.find(name);
    const bool asChecked = state && checked != m_settings.digests.end() && checked->second.state == *state;
    // A verified folder vouches for its files as they were hashed, and for no others.
    if (m_settings.folderVerified && !asChecked) {
        const RefusalReason reason =
            checked == m_settings.digests.end() ? RefusalReason::AddedSinceCheck : RefusalReason::ChangedSinceCheck;
        refuse(requestOf(request), reason);
        return tftp::Refusal{tftp::TftpErrorCode::AccessViolation, name + " " + refusalText(reason)};
    }
    Serving serving{requestOf(request), std::make_shared<ServedDigest>()};
    Transfer& transfer = serving.transfer;
    transfer.size = file->size();
    transfer.identity = state.value_or(transport::FileState{});
    const std::optional<std::string> knownDigest = asChecked ? std::optional(checked->second.sha256) : std::nullopt;
    auto hashing = std::make_unique<HashingStream>(m_copies.open(name, std::move(file)), serving.digest, knownDigest);
    {
        std::lock_guard lock(m_mutex);
        m_serving[transfer.id] = serving;
    }
    m_events({ServerEvent::Kind::Started, transfer});
    return hashing; // the engine releases it when the transfer ends, before finished()
}

void RunServer::refused(const tftp::FileRequest& request, const tftp::Refusal& refusal)
{
    refuse(requestOf(request), reasonOf(request, refusal));
}

void RunServer::refuse(Transfer refusal, RefusalReason reason)
{
    refusal.outcome = Transfer::Outcome::Refused;
    refusal.failure = refusalText(reason);
    debug("refused \"" + protocol::utf8FromLatin1(refusal.fileName) + "\" to " + refusal.peer() + ": " +
          refusal.failure);
    m_events({ServerEvent::Kind::Refused, refusal, reason});
}

void RunServer::finished(const tftp::TransferResult& result)
{
    Serving serving;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_serving.find(result.request.id);
        if (found == m_serving.end())
            return;
        serving = std::move(found->second);
        m_serving.erase(found);
    }
    Transfer& transfer = serving.transfer;
    const bool complete = result.complete();
    transfer.start = result.started;
    transfer.end = result.ended;
    transfer.blockSize = result.blockSize;
    transfer.bytesSent = result.bytes;
    transfer.outcome = complete ? Transfer::Outcome::Complete : Transfer::Outcome::Failed;
    transfer.acknowledged = complete && result.acknowledged;
    transfer.failure = complete ? std::string() : protocol::shownText(result.message);
    // The digest holds for the file the transfer read: the one opened, unchanged since it was hashed.
    if (complete && result.file == transfer.identity && serving.digest->bytesRead == result.bytes)
        transfer.sha256 = serving.digest->sha256;
    m_events({ServerEvent::Kind::Finished, transfer});
}

void RunServer::dropped(const transport::DroppedDatagram& datagram) const
{
    debug("dropped a datagram of " + std::to_string(datagram.size) + " bytes from " + datagram.senderAddress + ":" +
          std::to_string(datagram.senderPort) + ": " + transport::dropReasonText(datagram.reason));
}

void RunServer::debug(const std::string& line) const
{
    if (m_debug)
        m_debug(line);
}

} // namespace update
