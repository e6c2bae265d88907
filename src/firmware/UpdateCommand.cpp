// The "Update Firmware" button: checks the firmware files, then starts an update
// run and tells the modules to fetch their firmware from this host.
#include "Commands.h"
#include "FirmwareStages.h"
#include "Latin1.h"
#include "ProgramDirectory.h"
#include "Stream.h"
#include "TCGauge.h"
#include "Unit1.h"
#include "Unit4.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace
{
bool opensAsFile(const std::string& name)
{
    try {
        TFileStream(programFile(name), TFileStream::Mode::OpenRegular);
        return true;
    } catch (const EFOpenError&) {
        return false;
    }
}

void showOperateError(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Operate Error"), text, QMessageBox::Ok, owner);
    box.exec();
}
} // namespace

void TForm1::BitBtn2Click(QObject*)
{
    m_slots[3] = '1'; // the fourth character of the update selection
    m_finalSeen = false;
    m_stageRequested.fill(false);

    if (!opensAsFile("Firmware.img")) {
        showOperateError(this, QStringLiteral("『Firmware』not exist "));
        return;
    }
    if (!opensAsFile(std::string(mgmt::kEndMarker))) {
        showOperateError(this, QStringLiteral("『device_OK』not exist "));
        return;
    }

    auto* popup = new TForm4(this);
    popup->show();
    popup->Timer1->start();

    CGauge1->SetProgress(0);
    CGauge2->SetProgress(0);
    TabSheet1->setEnabled(false);
    TabSheet2->setEnabled(false);
    BitBtn2->setEnabled(false);
    m_transferLogged = false;
    Memo1->clear();
    Memo1->appendPlainText(QStringLiteral("Update Firmware Start"));
    Memo1->appendPlainText(fromWire(std::string(separatorLine)));

    if (!TFTPServer.Active())
        TFTPServer.SetActive(true); // port 69: a failure ends the run here, with the pages still locked

    const std::string command = mgmt::buildUpdateCommand(m_slots, m_hostIP);
    Memo3->appendPlainText(fromWire(command));
    IdUDPClient1.SendBroadcast(command, ClientPortEdit->text().toInt());
}
