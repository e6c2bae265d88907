// The TFTP server's side of an update run: which file each request gets, the
// log of the run, and what a finished transfer starts.
#include "FirmwareUpdate.h"

#include "Latin1.h"
#include "LogView.h"
#include "ShownText.h"
#include "SortedListView.h"
#include "UpdateProgress.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace
{
std::optional<std::size_t> stageOf(const std::string& name)
{
    for (std::size_t stage = 0; stage < firmwareStages.size(); ++stage)
        if (name == firmwareStages[stage].fileName)
            return stage;
    return std::nullopt;
}

bool isRunFile(const std::string& name)
{
    return stageOf(name) || name == protocol::kEndMarker;
}

std::string requester(const TftpPeer& peer)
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

void FirmwareUpdate::onRequest()
{
    m_progress.showTransfer();
}

void FirmwareUpdate::serveFile(const std::string& fileName, const TftpPeer& peer, Stream*& stream)
{
    if (!isRunFile(fileName)) {
        log(refusalLine(fileName, peer.address));
        throw TftpFileNotFound("File not found");
    }
    const bool endMarker = fileName == protocol::kEndMarker;
    if (endMarker)
        finishRun();
    // A module that asks again while its file is still being sent gets no second line.
    if (!isBeingSent(fileName))
        log(transferLine(fileName, peer.address));
    m_progress.keepFollowing();

    std::unique_ptr<FileStream> served;
    try {
        served = std::make_unique<FileStream>(m_folder.file(fileName), FileStream::Mode::OpenRegular);
    } catch (const FileOpenError&) {
        log(failureLine(fileName, peer.address, "File not found"));
        if (endMarker)
            closeServer(); // no transfer is left to end the run
        throw TftpFileNotFound("Cannot open file " + fileName);
    }
    m_progress.follow(*served);
    m_transfers[requester(peer)] = fileName;
    stream = served.release();
}

bool FirmwareUpdate::isBeingSent(const std::string& fileName) const
{
    return std::any_of(m_transfers.begin(), m_transfers.end(),
                       [&](const auto& transfer) { return transfer.second == fileName; });
}

// The module asks for the end marker last: the pages unlock now, and the server
// closes once the end marker has been sent.
void FirmwareUpdate::finishRun()
{
    m_views.deviceList->removeAllRows();
    m_views.updateList->removeAllRows();
    lockForRun(false);
    m_progress.hideGauges();
}

void FirmwareUpdate::onTransferFailed(const TftpPeer& peer, const std::string& reason)
{
    const auto transfer = m_transfers.find(requester(peer));
    if (transfer != m_transfers.end())
        log(failureLine(transfer->second, peer.address, reason));
}

void FirmwareUpdate::onTransferComplete(bool success, const TftpPeer& peer)
{
    const auto transfer = m_transfers.find(requester(peer));
    if (transfer == m_transfers.end())
        return;
    const std::string fileName = transfer->second;
    m_transfers.erase(transfer);
    const bool endMarker = fileName == protocol::kEndMarker;
    if (endMarker) {
        closeServer();
        m_neighbours.forget(peer.address, m_link.hostAddress);
    }
    if (!success) {
        m_progress.stopFollowing();
        return;
    }
    if (const auto stage = stageOf(fileName)) {
        m_progress.startCountdown(*stage);
    } else if (endMarker) {
        log("[Transfer File Complete]");
        log(std::string(separatorLine));
        log("Firmware Update Success!!!");
    }
    m_progress.transferDone();
}
