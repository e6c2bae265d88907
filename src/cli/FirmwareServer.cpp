/*
 * Serves firmware files over TFTP and keeps a record of what happened to each request. start()
 * hashes the files and then starts the engine, whose threads call the handlers: serve() opens a
 * file and registers the transfer under its requester, refuse() records a request turned down, and
 * finish() closes the record that serve() opened. Records pile up in m_events until takeEvents()
 * collects them. m_mutex guards m_events and m_serving, which both sides use; m_known needs no
 * lock because it is filled before the engine's threads exist.
 */
#include "cli/FirmwareServer.h"

#include "cli/ExitCode.h"
#include "cli/PortHolder.h"
#include "protocol/FirmwareFiles.h"
#include "protocol/ShownText.h"
#include "tftp/TftpServer.h"

#include <string_view>
#include <utility>
#include <vector>

namespace cli
{

namespace
{
// The port is part of the key so that several transfers to one address at the same time stay
// apart.
std::string peerKey(const tftp::TftpPeer& peer)
{
    return peer.address + ":" + std::to_string(peer.port);
}
} // namespace

const char* outcomeName(Transfer::Outcome outcome)
{
    switch (outcome) {
    case Transfer::Outcome::Running:
        return "running";
    case Transfer::Outcome::Complete:
        return "complete";
    case Transfer::Outcome::Failed:
        return "failed";
    case Transfer::Outcome::Refused:
        return "refused";
    case Transfer::Outcome::Cancelled:
        return "cancelled";
    }
    // Reached only with a value that is none of the enumerators; with no default label, compilers
    // can warn when a new outcome is not handled above.
    return "";
}

FirmwareServer::FirmwareServer(std::string folder, std::string hostAddress, int port)
    : m_folder(std::move(folder)), m_hostAddress(std::move(hostAddress)), m_port(port)
{
}

FirmwareServer::~FirmwareServer()
{
    stop();
}

void FirmwareServer::start()
{
    // Must come before the engine starts, since serve() reads m_known without a lock.
    hashFiles();
    tftp::TftpServer::Handlers handlers;
    handlers.read = [this](const tftp::FileRequest& request) -> tftp::RequestAnswer {
        if (!protocol::isFirmwareFile(request.fileName)) {
            // The name comes from the network and matched none of the known ones, so its cleaned
            // form goes into the record.
            refuse(request, protocol::shownText(request.fileName), "not a firmware file");
            return tftp::Refusal{tftp::TftpErrorCode::FileNotFound, "File not found"};
        }
        try {
            return serve(request);
        } catch (const transport::FileOpenError&) {
            refuse(request, request.fileName, "not in the firmware folder");
            return tftp::Refusal{tftp::TftpErrorCode::FileNotFound,
                                 "Cannot open file " + request.fileName}; // no path of this host
        }
    };
    handlers.transferFinished = [this](const tftp::TransferResult& result) { finish(result); };
    // Without a write handler every write is refused: nothing is ever written to this host.
    auto engine = std::make_unique<tftp::TftpServer>(tftp::TftpServer::Settings{m_hostAddress, m_port, {}}, handlers);
    try {
        engine->start();
    } catch (const std::exception& failure) {
        throw CliError(ExitCode::NetworkFailure, bindFailureMessage(m_port, m_hostAddress, failure));
    }
    // Stored only after a successful start, so a failed one leaves m_engine empty and boundPort()
    // returns 0.
    m_engine = std::move(engine);
}

// A file that cannot be read is skipped without an error, so start() does not fail because of it.
void FirmwareServer::hashFiles()
{
    std::vector<std::string_view> names(protocol::kStageFiles.begin(), protocol::kStageFiles.end());
    names.push_back(protocol::kEndMarker);
    for (const std::string_view name : names) {
        try {
            transport::FileStream file(m_folder + "/" + std::string(name), transport::FileStream::Mode::OpenRegular);
            const auto before = file.fileState();
            Sha256 hash;
            std::vector<char> buffer(1 << 16);
            while (const std::size_t got = file.read(buffer.data(), buffer.size()))
                hash.update(buffer.data(), got);
            // The digest is kept only if the file's state was the same before and after reading; a
            // file changed meanwhile could have given a mix of old and new bytes.
            if (before && before == file.fileState())
                m_known[std::string(name)] = {*before, hash.hexDigest()};
        } catch (const transport::StreamError&) {
            // missing or unreadable: refused, or hashed as it is sent, when asked for
        }
    }
}

void FirmwareServer::stop()
{
    // This has to happen before the lock is taken: the threads being joined may be waiting for
    // m_mutex in finish() or refuse(), and holding it here would block both sides forever. A
    // second call finds nothing left to do, so the destructor may follow an explicit stop().
    m_engine.reset(); // ends and joins the transfers; those still running are not reported
    std::lock_guard lock(m_mutex);
    for (auto& [key, serving] : m_serving) {
        serving.transfer.outcome = Transfer::Outcome::Cancelled;
        serving.transfer.end = WallClock::now();
        m_events.push_back(serving.transfer);
    }
    m_serving.clear();
}

int FirmwareServer::boundPort() const
{
    return m_engine ? m_engine->boundPort() : 0;
}

std::vector<Transfer> FirmwareServer::takeEvents()
{
    std::lock_guard lock(m_mutex);
    // Hands over the list and leaves an empty one, under the lock, so no event is lost or
    // delivered twice.
    return std::exchange(m_events, {});
}

// Asks the engine instead of m_serving, because the byte counts of unfinished transfers are known
// there. Fields not set here, such as start and identity, keep their defaults.
std::vector<Transfer> FirmwareServer::running() const
{
    std::vector<Transfer> transfers;
    if (!m_engine)
        return transfers;
    for (const tftp::TransferProgress& progress : m_engine->progress()) {
        Transfer transfer;
        transfer.fileName = progress.request.fileName;
        transfer.peerAddress = progress.request.peer.address;
        transfer.peerPort = progress.request.peer.port;
        transfer.size = progress.size;
        transfer.bytesSent = progress.bytes;
        transfers.push_back(std::move(transfer));
    }
    return transfers;
}

// Throws FileOpenError when the file cannot be opened, before anything is recorded; the read
// handler turns that into a refusal.
std::unique_ptr<transport::Stream> FirmwareServer::serve(const tftp::FileRequest& request)
{
    auto file = std::make_unique<transport::FileStream>(m_folder + "/" + request.fileName,
                                                        transport::FileStream::Mode::OpenRegular);
    Serving serving;
    Transfer& transfer = serving.transfer;
    transfer.fileName = request.fileName;
    transfer.peerAddress = request.peer.address;
    transfer.peerPort = request.peer.port;
    transfer.size = file->size();
    transfer.start = WallClock::now();
    transfer.identity = file->fileState().value_or(transport::FileState{});
    serving.digest = std::make_shared<ServedDigest>();
    std::optional<std::string> knownDigest;
    // The digest from start() is used only if the file just opened has the state it had then; a
    // file replaced since goes without a known digest.
    if (const auto known = m_known.find(request.fileName);
        known != m_known.end() && known->second.state == transfer.identity)
        knownDigest = known->second.sha256;
    auto hashing = std::make_unique<HashingStream>(std::move(file), serving.digest, knownDigest);
    std::lock_guard lock(m_mutex);
    // The event is copied before the next line moves serving away, because transfer refers into
    // it.
    m_events.push_back(transfer);
    m_serving[peerKey(request.peer)] = std::move(serving);
    return hashing; // the engine releases it when the transfer ends, before finish()
}

void FirmwareServer::refuse(const tftp::FileRequest& request, const std::string& shownName, const std::string& why)
{
    Transfer refused;
    refused.fileName = shownName;
    refused.peerAddress = request.peer.address;
    refused.peerPort = request.peer.port;
    refused.start = refused.end = WallClock::now();
    refused.outcome = Transfer::Outcome::Refused;
    refused.failure = why;
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(refused));
}

void FirmwareServer::finish(const tftp::TransferResult& result)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_serving.find(peerKey(result.request.peer));
    // Without a record from serve() there is nothing to complete, so the result is dropped.
    if (found == m_serving.end())
        return;
    Transfer transfer = found->second.transfer;
    const ServedDigest& digest = *found->second.digest;
    transfer.start = result.started;
    transfer.end = result.ended;
    transfer.blockSize = result.blockSize;
    transfer.bytesSent = result.bytes;
    transfer.outcome = result.complete() ? Transfer::Outcome::Complete : Transfer::Outcome::Failed;
    transfer.failure = result.complete() ? std::string() : protocol::shownText(result.message);
    // The digest holds for the file the transfer read: the one opened, unchanged since it was hashed.
    if (result.complete() && result.file == transfer.identity && digest.bytesRead == result.bytes)
        transfer.sha256 = digest.sha256;
    // Erased only now, because digest refers to an object that the entry may be the last to own.
    m_serving.erase(found);
    m_events.push_back(std::move(transfer));
}

} // namespace cli
