#include "cli/FirmwareServer.h"

#include "cli/ExitCode.h"
#include "cli/PortHolder.h"
#include "protocol/FirmwareFiles.h"
#include "protocol/ShownText.h"
#include "tftp/TftpPackets.h"
#include "tftp/TftpServer.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace cli
{

namespace
{
std::string peerKey(const std::string& address, int port)
{
    return address + ":" + std::to_string(port);
}

// The block size a transfer runs with for what its request asked.
int blockSizeInUse(int requested)
{
    return requested > 0 ? std::clamp(requested, tftp::DefaultBlockSize, tftp::MaxBlockSize) : tftp::DefaultBlockSize;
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
    return "";
}

// The engine, told the block size each read request asked for before its handler runs.
class FirmwareServer::Engine final : public TftpServer
{
  public:
    explicit Engine(FirmwareServer& owner) : TftpServer(&InlineHandOver::instance()), m_owner(owner)
    {
        onReadRequest = [this](std::string& fileName, const TftpPeer& peer, bool&, Stream*& stream, bool&) {
            m_owner.serve(fileName, peer.address, peer.port, m_requestedBlockSize, stream);
        };
        onWriteRequest = [](std::string&, const TftpPeer&, bool& grantAccess, Stream*&, bool&) {
            grantAccess = false; // nothing is ever written to this host
        };
        onTransferFailed = [this](const TftpPeer& peer, const std::string& reason) {
            m_owner.noteFailure(peerKey(peer.address, peer.port), reason);
        };
        onTransferComplete = [this](bool success, const TftpPeer& peer, Stream*, bool) {
            m_owner.finish(peerKey(peer.address, peer.port), success);
        };
    }

    void startReadTransfer(const std::string& fileName, TransferMode mode, const TftpPeer& peer,
                           std::int32_t blockSize) override
    {
        m_requestedBlockSize = blockSize;
        TftpServer::startReadTransfer(fileName, mode, peer, blockSize);
    }

  private:
    FirmwareServer& m_owner;
    int m_requestedBlockSize = 0; // requests are served one at a time
};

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
    hashFiles();
    auto engine = std::make_unique<Engine>(*this);
    engine->deliverOnListenerThread = true;
    UdpBinding& binding = engine->addBinding();
    binding.address = m_hostAddress;
    binding.port = m_port;
    try {
        engine->setActive(true);
    } catch (const std::exception& failure) {
        throw CliError(ExitCode::NetworkFailure, bindFailureMessage(m_port, m_hostAddress, failure));
    }
    m_engine = std::move(engine);
}

void FirmwareServer::hashFiles()
{
    std::vector<std::string_view> names(protocol::kStageFiles.begin(), protocol::kStageFiles.end());
    names.push_back(protocol::kEndMarker);
    for (const std::string_view name : names) {
        try {
            FileStream file(m_folder + "/" + std::string(name), FileStream::Mode::OpenRegular);
            const auto before = file.fileState();
            Sha256 hash;
            std::vector<char> buffer(1 << 16);
            while (const std::size_t got = file.read(buffer.data(), buffer.size()))
                hash.update(buffer.data(), got);
            if (before && before == file.fileState())
                m_known[std::string(name)] = {*before, hash.hexDigest()};
        } catch (const StreamError&) {
            // missing or unreadable: refused, or hashed as it is sent, when asked for
        }
    }
}

void FirmwareServer::stop()
{
    m_engine.reset(); // ends and joins the transfers; those still running are not reported
    std::lock_guard lock(m_mutex);
    for (auto& [key, serving] : m_serving) {
        serving.transfer.outcome = Transfer::Outcome::Cancelled;
        serving.transfer.end = WallClock::now();
        serving.transfer.bytesSent = serving.position->load();
        m_events.push_back(serving.transfer);
    }
    m_serving.clear();
}

std::vector<Transfer> FirmwareServer::takeEvents()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_events, {});
}

std::vector<Transfer> FirmwareServer::running() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Transfer> transfers;
    for (const auto& [key, serving] : m_serving) {
        transfers.push_back(serving.transfer);
        transfers.back().bytesSent = serving.position->load();
    }
    return transfers;
}

void FirmwareServer::serve(const std::string& fileName, const std::string& peerAddress, int peerPort,
                           int requestedBlockSize, Stream*& stream)
{
    if (!protocol::isFirmwareFile(fileName)) {
        refuse(protocol::shownText(fileName), peerAddress, peerPort, "not a firmware file");
        throw TftpFileNotFound("File not found");
    }
    std::unique_ptr<Stream> file;
    try {
        file = std::make_unique<FileStream>(m_folder + "/" + fileName, FileStream::Mode::OpenRegular);
    } catch (const FileOpenError&) {
        refuse(fileName, peerAddress, peerPort, "not in the firmware folder");
        throw TftpFileNotFound("Cannot open file " + fileName); // names no path of this host
    }
    Serving serving;
    Transfer& transfer = serving.transfer;
    transfer.fileName = fileName;
    transfer.peerAddress = peerAddress;
    transfer.peerPort = peerPort;
    transfer.size = file->size();
    transfer.blockSize = blockSizeInUse(requestedBlockSize);
    transfer.start = WallClock::now();
    transfer.identity = file->fileState().value_or(FileState{});
    serving.digest = std::make_shared<ServedDigest>();
    std::optional<std::string> knownDigest;
    if (const auto known = m_known.find(fileName); known != m_known.end() && known->second.state == transfer.identity)
        knownDigest = known->second.sha256;
    auto hashing = std::make_unique<HashingStream>(std::move(file), serving.digest, knownDigest);
    serving.position = hashing->sharePosition();
    std::lock_guard lock(m_mutex);
    m_events.push_back(serving.transfer);
    m_serving[peerKey(peerAddress, peerPort)] = std::move(serving);
    stream = hashing.release(); // the engine frees it when the transfer ends, before finish()
}

void FirmwareServer::refuse(const std::string& fileName, const std::string& peerAddress, int peerPort,
                            const std::string& why)
{
    Transfer refused;
    refused.fileName = fileName;
    refused.peerAddress = peerAddress;
    refused.peerPort = peerPort;
    refused.start = refused.end = WallClock::now();
    refused.outcome = Transfer::Outcome::Refused;
    refused.failure = why;
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(refused));
}

void FirmwareServer::noteFailure(const std::string& key, const std::string& reason)
{
    std::lock_guard lock(m_mutex);
    if (const auto found = m_serving.find(key); found != m_serving.end())
        found->second.transfer.failure = protocol::shownText(reason);
}

void FirmwareServer::finish(const std::string& key, bool success)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_serving.find(key);
    if (found == m_serving.end())
        return;
    Transfer transfer = found->second.transfer;
    const ServedDigest& digest = *found->second.digest;
    transfer.end = WallClock::now();
    transfer.outcome = success ? Transfer::Outcome::Complete : Transfer::Outcome::Failed;
    transfer.bytesSent = digest.bytesRead;
    if (success)
        transfer.sha256 = digest.sha256;
    m_serving.erase(found);
    m_events.push_back(std::move(transfer));
}

} // namespace cli
