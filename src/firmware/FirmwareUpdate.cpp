#include "FirmwareUpdate.h"

#include "Commands.h"
#include "ErrorBox.h"
#include "Latin1.h"
#include "NegotiationPopup.h"
#include "ProgramDirectory.h"
#include "UpdateProgress.h"

#include <QMessageBox>
#include "LogView.h"
#include <QPushButton>
#include <QTimer>

namespace
{
bool opensAsFile(const std::string& name)
{
    try {
        FileStream(programFile(name), FileStream::Mode::OpenRegular);
        return true;
    } catch (const FileOpenError&) {
        return false;
    }
}

void showOperateError(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Operate Error"), text, QMessageBox::Ok, owner);
    box.exec();
}
} // namespace

FirmwareUpdate::FirmwareUpdate(Views views, protocol::ModuleLink& link, UpdateProgress& progress, UiHandOver* ui)
    : m_views(views), m_link(link), m_progress(progress), m_server(ui)
{
    using ErrorBox::guard;
    // Failures of the request events go back to the server, which answers the module with them.
    m_server.onDatagram = [this](Stream&, UdpBinding&) { onRequest(); };
    m_server.onReadRequest = [this](std::string& fileName, const TftpPeer& peer, bool& grantAccess, Stream*& stream,
                                    bool&) { serveFile(fileName, peer, grantAccess, stream); };
    m_server.onWriteRequest = [](std::string&, const TftpPeer&, bool& grantAccess, Stream*&, bool&) {
        grantAccess = false;
    };
    m_server.onTransferComplete = [this](bool success, const TftpPeer&, Stream*, bool) {
        guard([&] { onTransferComplete(success); });
    };
}

void FirmwareUpdate::reset()
{
    m_state.endMarkerSeen = false;
    m_state.stagesRequested.fill(false);
}

void FirmwareUpdate::start()
{
    m_link.exchangeSlots[3] = '1'; // the fourth character of the update selection
    reset();

    if (!opensAsFile("Firmware.img")) {
        showOperateError(m_views.dialogOwner, QStringLiteral("『Firmware』not exist "));
        return;
    }
    if (!opensAsFile(std::string(protocol::kEndMarker))) {
        showOperateError(m_views.dialogOwner, QStringLiteral("『device_OK』not exist "));
        return;
    }

    auto* popup = new NegotiationPopup(m_views.dialogOwner);
    popup->show();
    popup->hideTimer->start();

    m_progress.reset();
    m_views.devicePage->setEnabled(false);
    m_views.firmwarePage->setEnabled(false);
    m_views.updateButton->setEnabled(false);
    m_state.transferLogged = false;
    m_views.log->clear();
    m_views.log->appendLine(QStringLiteral("Update Firmware Start"));
    m_views.log->appendLine(fromWire(std::string(separatorLine)));

    if (!m_server.isActive())
        m_server.setActive(true); // port 69: a failure ends the run here, with the pages still locked

    const std::string command = protocol::buildUpdateCommand(m_link.exchangeSlots, m_link.hostAddress);
    m_views.commandLog->appendLine(fromWire(command));
    m_link.broadcast(command);
}
