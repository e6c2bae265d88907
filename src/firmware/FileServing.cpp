// The main window's side of the TFTP server: which file each request gets, the
// log of the update run, and what a finished transfer starts.
#include "FirmwareStages.h"
#include "Latin1.h"
#include "ProgramDirectory.h"
#include "ShellCommand.h"
#include "TCGauge.h"
#include "TListView.h"
#include "Unit1.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace
{
// Switching on a running timer leaves it running on its own beat, as a timer's Enabled does.
void switchOn(QTimer* timer)
{
    if (!timer->isActive())
        timer->start();
}

bool isPlainFileName(const std::string& name)
{
    return name.find_first_of("\\/:") == std::string::npos;
}

std::string transferLine(const std::string& name, const std::string& moduleAddress)
{
    return "[Transfer File]\t[" + name + "] \t To Ethernet Module\t[" + moduleAddress + "]";
}
} // namespace

void TForm1::TFTPServerStatus(TIdTrivialFTPServer&, int, const std::string&) {}

void TForm1::TFTPServerUDPRead(TIdUDPServer&, TStream&, TIdSocketHandle&)
{
    CGauge1->show();
    switchOn(Timer1);
    CGauge1->SetProgress(0);
}

void TForm1::TFTPServerReadFile(TIdTrivialFTPServer&, std::string& FileName, const TPeerInfo& PeerInfo,
                                bool& GrantAccess, TStream*& AStream, bool&)
{
    if (!isPlainFileName(FileName)) {
        GrantAccess = false;
        return;
    }
    if (FileName == mgmt::kEndMarker) {
        ListView1->Clear();
        ListView2->Clear();
        TabSheet1->setEnabled(true);
        TabSheet2->setEnabled(true);
        BitBtn2->setEnabled(true);
        m_stageRequested.fill(false);
        CGauge1->hide();
        CGauge2->hide();
        runShellCommand("arp -d");
        m_finalSeen = true;
    }
    for (std::size_t stage = 0; stage < firmwareStages.size(); ++stage)
        if (FileName == firmwareStages[stage].fileName)
            m_stageRequested[stage] = true;

    const std::string path = programFile(FileName);
    if (!m_transferLogged) {
        Memo1->appendPlainText(fromWire(transferLine(FileName, PeerInfo.Address)));
        m_transferLogged = true;
    }
    switchOn(Timer1);
    FileName = path;

    // Throws "Cannot open file <path>", which the server answers as file not found.
    auto stream = std::make_unique<TFileStream>(path, TFileStream::Mode::OpenRegular);
    m_servedPosition = stream->SharePosition();
    m_servedSize = static_cast<int>(stream->Size());
    AStream = stream.release();
}

void TForm1::TFTPServerWriteFile(TIdTrivialFTPServer&, std::string&, const TPeerInfo&, bool& GrantAccess, TStream*&,
                                 bool&)
{
    GrantAccess = false;
}

void TForm1::TFTPServerTransferComplete(TIdTrivialFTPServer&, bool Success, const TPeerInfo&, TStream*, bool)
{
    if (!Success) {
        Timer1->stop();
        return;
    }
    std::size_t booked = 0;
    while (booked < firmwareStages.size() && !m_stageRequested[booked])
        ++booked;
    if (booked < firmwareStages.size()) {
        m_stageRequested[booked] = false;
        m_transferLogged = false;
        m_stageTicks = 0;
        CGauge2->show();
        CGauge2->SetProgress(0);
        for (std::size_t stage = 0; stage < firmwareStages.size(); ++stage) {
            QTimer* countdown = this->*firmwareStages[stage].countdown;
            if (stage == booked)
                switchOn(countdown);
            else
                countdown->stop();
        }
    } else if (m_finalSeen) {
        m_transferLogged = false;
        Memo1->appendPlainText(QStringLiteral("[Transfer File Complete]"));
        Memo1->appendPlainText(fromWire(std::string(separatorLine)));
        Memo1->appendPlainText(QStringLiteral("Firmware Update Success!!!"));
    }
    Timer1->stop();
    CGauge1->SetProgress(100);
    CGauge2->SetProgress(0);
}
