// The TFTP server's side of an update run: which file each request gets, the
// log of the run, and what a finished transfer starts.
#include "FirmwareUpdate.h"

#include "Latin1.h"
#include "ProgramDirectory.h"
#include "ShellCommand.h"
#include "SortedListView.h"
#include "UpdateProgress.h"

#include "LogView.h"
#include <QPushButton>

#include <memory>

namespace
{
bool isPlainFileName(const std::string& name)
{
    return name.find_first_of("\\/:") == std::string::npos;
}

std::string transferLine(const std::string& name, const std::string& moduleAddress)
{
    return "[Transfer File]\t[" + name + "] \t To Ethernet Module\t[" + moduleAddress + "]";
}
} // namespace

void FirmwareUpdate::onRequest()
{
    m_progress.showTransfer();
}

void FirmwareUpdate::serveFile(std::string& fileName, const TftpPeer& peer, bool& grantAccess, Stream*& stream)
{
    if (!isPlainFileName(fileName)) {
        grantAccess = false;
        return;
    }
    if (fileName == protocol::kEndMarker)
        finishRun();
    for (std::size_t stage = 0; stage < firmwareStages.size(); ++stage)
        if (fileName == firmwareStages[stage].fileName)
            m_state.stagesRequested[stage] = true;

    const std::string path = programFile(fileName);
    if (!m_state.transferLogged) {
        m_views.log->appendLine(fromWire(transferLine(fileName, peer.address)));
        m_state.transferLogged = true;
    }
    m_progress.keepFollowing();
    fileName = path;

    // Throws "Cannot open file <path>", which the server answers as file not found.
    auto served = std::make_unique<FileStream>(path, FileStream::Mode::OpenRegular);
    m_progress.follow(*served);
    stream = served.release();
}

// The module asks for the end marker last: the run is over, the pages unlock.
void FirmwareUpdate::finishRun()
{
    m_views.deviceList->removeAllRows();
    m_views.updateList->removeAllRows();
    m_views.devicePage->setEnabled(true);
    m_views.firmwarePage->setEnabled(true);
    m_views.updateButton->setEnabled(true);
    m_state.stagesRequested.fill(false);
    m_progress.hideGauges();
    runShellCommand("arp -d");
    m_state.endMarkerSeen = true;
}

void FirmwareUpdate::onTransferComplete(bool success)
{
    if (!success) {
        m_progress.stopFollowing();
        return;
    }
    std::size_t booked = 0;
    while (booked < firmwareStages.size() && !m_state.stagesRequested[booked])
        ++booked;
    if (booked < firmwareStages.size()) {
        m_state.stagesRequested[booked] = false;
        m_state.transferLogged = false;
        m_progress.startCountdown(booked);
    } else if (m_state.endMarkerSeen) {
        m_state.transferLogged = false;
        m_views.log->appendLine(QStringLiteral("[Transfer File Complete]"));
        m_views.log->appendLine(fromWire(std::string(separatorLine)));
        m_views.log->appendLine(QStringLiteral("Firmware Update Success!!!"));
    }
    m_progress.transferDone();
}
