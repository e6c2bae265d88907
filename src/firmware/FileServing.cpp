#include "firmware/FileServing.h"

#include "firmware/FirmwareStages.h"
#include "firmware/UpdateProgress.h"
#include "platform/ErrorBox.h"
#include "platform/Latin1.h"
#include "platform/LogView.h"
#include "protocol/FirmwareFiles.h"
#include "protocol/ShownText.h"

#include <algorithm>

namespace firmware
{

namespace
{
std::string requester(const tftp::TftpPeer& peer)
{
    return peer.address + ":" + std::to_string(peer.port);
}

// The name is one of the run's files or has been made safe to show.
std::string transferLine(const std::string& name, const std::string& address)
{
    return "[Transfer File]\t[" + name + "] \t To Ethernet Module\t[" + address + "]";
}

std::string failureLine(const std::string& name, const std::string& address, const std::string& reason)
{
    return "[Transfer Failed]\t[" + name + "] \t To Ethernet Module\t[" + address + "] \t " +
           protocol::shownText(reason);
}

std::string refusalLine(const std::string& name, const std::string& address)
{
    return "[Request Refused]\t[" + protocol::shownText(name) + "] \t From\t[" + address + "] \t not a firmware file";
}
} // namespace

FileServing::FileServing(const FirmwareFolder& folder, UpdateProgress& progress, platform::LogView& log,
                         transport::UiHandOver* ui)
    : m_folder(folder), m_progress(progress), m_log(log), m_ui(ui)
{
}

void FileServing::open(const std::string& hostAddress)
{
    dropEndedRuns();
    if (m_server) {
        m_server->stop(); // the port is free for the new server; its transfers go on
        if (hasTransfers(m_run))
            m_endingRuns[m_run] = std::move(m_server);
        m_server.reset();
    }
    ++m_run;
    m_hostAddress = hostAddress;
    using platform::error_box::guard;
    auto server = std::make_unique<tftp::TftpServer>(
        tftp::TftpServer::Settings{.address = hostAddress},
        tftp::TftpServer::Handlers{
            .datagramReceived = [this] { m_progress.showTransfer(); },
            .read = [this](const tftp::FileRequest& request) { return serveFile(request); },
            .transferFinished =
                [this](const tftp::TransferResult& result) { guard([&] { transferFinished(result); }); },
        },
        m_ui);
    server->start();
    m_server = std::move(server);
}

void FileServing::cancel()
{
    m_server.reset();
    std::erase_if(m_transfers, [this](const auto& transfer) { return transfer.second.run == m_run; });
    dropEndedRuns();
}

bool FileServing::hasTransfers(int run) const
{
    return std::any_of(m_transfers.begin(), m_transfers.end(),
                       [run](const auto& transfer) { return transfer.second.run == run; });
}

// Not from the servers' own handlers: a server is never destroyed while it reports.
void FileServing::dropEndedRuns()
{
    std::erase_if(m_endingRuns, [this](const auto& ending) { return !hasTransfers(ending.first); });
}

// Called from the server's own handlers too: the port closes, the transfers that
// run go on to their end.
void FileServing::close()
{
    if (m_server)
        m_server->stop();
}

tftp::RequestAnswer FileServing::serveFile(const tftp::FileRequest& request)
{
    const std::string& fileName = request.fileName;
    const std::string& address = request.peer.address;
    if (!protocol::isFirmwareFile(fileName)) {
        log(refusalLine(fileName, address));
        return tftp::Refusal{tftp::TftpErrorCode::FileNotFound, "File not found"};
    }
    const bool endMarker = fileName == protocol::kEndMarker;
    if (endMarker)
        emit endMarkerRequested();
    // A module that asks again while its file is still being sent gets no second line.
    if (!isBeingSent(fileName))
        log(transferLine(fileName, address));
    m_progress.keepFollowing();

    std::unique_ptr<transport::Stream> served;
    try {
        served =
            std::make_unique<transport::FileStream>(m_folder.file(fileName), transport::FileStream::Mode::OpenRegular);
    } catch (const transport::FileOpenError&) {
        log(failureLine(fileName, address, "File not found"));
        if (endMarker)
            close(); // no transfer is left to end the run
        return tftp::Refusal{tftp::TftpErrorCode::FileNotFound, "Cannot open file " + fileName};
    }
    m_progress.follow(*served);
    m_transfers[requester(request.peer)] = {fileName, m_run};
    return served;
}

bool FileServing::isBeingSent(const std::string& fileName) const
{
    return std::any_of(m_transfers.begin(), m_transfers.end(), [&](const auto& transfer) {
        return transfer.second == Transfer{fileName, m_run};
    });
}

void FileServing::transferFinished(const tftp::TransferResult& result)
{
    const tftp::TftpPeer& peer = result.request.peer;
    const auto found = m_transfers.find(requester(peer));
    if (found == m_transfers.end())
        return;
    // A transfer of an earlier run ends with its lines only: the server and the
    // gauges are the current run's.
    const bool current = found->second.run == m_run;
    m_transfers.erase(found);
    const std::string& fileName = result.request.fileName;
    const bool endMarker = fileName == protocol::kEndMarker;
    if (!result.complete())
        log(failureLine(fileName, peer.address, result.message));
    if (endMarker) {
        if (current)
            close();
        m_neighbours.forget(peer.address, m_hostAddress);
    }
    if (!current) {
        if (endMarker && result.complete()) {
            // The log follows another run by now: the success is said to be this module's.
            log("[Earlier Run]\t To Ethernet Module\t[" + peer.address + "]");
            logSuccess();
        }
        return;
    }
    if (!result.complete()) {
        m_progress.stopFollowing();
        return;
    }
    if (const auto stage = protocol::stageOf(fileName)) {
        m_progress.startCountdown(*stage);
    } else if (endMarker) {
        logSuccess();
    }
    m_progress.transferDone();
}

void FileServing::logSuccess()
{
    log("[Transfer File Complete]");
    log(std::string(kSeparatorLine));
    log("Firmware Update Success!!!");
}

void FileServing::log(const std::string& line)
{
    m_log.appendLine(platform::fromWire(line));
}

} // namespace firmware
