#include "FirmwareUpdate.h"

#include "Commands.h"
#include "FirmwareStages.h"
#include "Latin1.h"
#include "LogView.h"
#include "NegotiationPopup.h"
#include "ShownText.h"
#include "SortedListView.h"
#include "UpdateProgress.h"
#include "UpdateTarget.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace
{
bool opensAsFile(const std::string& path)
{
    try {
        FileStream(path, FileStream::Mode::OpenRegular);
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

std::string targetLine(const UpdateTarget& target)
{
    const std::string mac = target.mac.substr(0, target.mac.find('\0'));
    return "[Target Module]\t[" + protocol::shownText(target.id) + "] \t IP [" + protocol::shownText(target.ip) +
           "] \t MAC [" + protocol::shownText(mac.substr(0, 17)) + "]";
}
} // namespace

FirmwareUpdate::FirmwareUpdate(Views views, protocol::ModuleLink& link, UpdateProgress& progress,
                               const FirmwareFolder& folder, UiHandOver* ui)
    : m_views(views), m_link(link), m_progress(progress), m_folder(folder),
      m_fileServing(folder, progress, *views.log, ui)
{
    m_views.cancelButton->setEnabled(false);
    QObject::connect(&m_fileServing, &FileServing::endMarkerRequested, &m_fileServing, [this] { finishRun(); });
}

void FirmwareUpdate::start()
{
    protocol::selectFirmwareUpdate(m_link.exchangeSlots);

    if (!opensAsFile(m_folder.file("Firmware.img"))) {
        showOperateError(m_views.dialogOwner, QStringLiteral("『Firmware』not exist "));
        return;
    }
    if (!opensAsFile(m_folder.file(std::string(protocol::kEndMarker)))) {
        showOperateError(m_views.dialogOwner, QStringLiteral("『device_OK』not exist "));
        return;
    }
    const auto target = UpdateTarget::choose(*m_views.updateList, m_link.exchangeSlots);
    if (!target) {
        showOperateError(m_views.dialogOwner, QStringLiteral("Select the module to update in the list."));
        return;
    }

    m_progress.reset();
    lockForRun(true);
    m_views.log->clear();
    log("Update Firmware Start");
    log(std::string(separatorLine));
    log(targetLine(*target));
    try {
        m_fileServing.open(m_link.hostAddress);
        const std::string command = protocol::buildUpdateCommand(m_link.exchangeSlots, m_link.hostAddress, target->mac);
        m_views.commandLog->appendLine(fromWire(command));
        m_link.broadcast(command);
    } catch (const std::exception& failure) {
        m_fileServing.cancel();
        lockForRun(false);
        log("Firmware Update Stopped: " + protocol::shownText(failure.what()));
        throw; // and the error box says it too
    }

    auto* popup = new NegotiationPopup(m_views.dialogOwner);
    popup->show();
    popup->hideTimer->start();
}

void FirmwareUpdate::cancel()
{
    if (!m_running)
        return;
    m_fileServing.cancel();
    m_progress.stop();
    lockForRun(false);
    log("Firmware Update Cancelled");
}

void FirmwareUpdate::lockForRun(bool locked)
{
    m_views.devicePage->setEnabled(!locked);
    m_views.updateButton->setEnabled(!locked);
    m_views.chooseFolderButton->setEnabled(!locked);
    m_views.updateList->setEnabled(!locked);
    m_views.cancelButton->setEnabled(locked);
    // The keyboard goes to the button that can be pressed now; otherwise Qt hands it
    // from the disabled one to the folder field, whose text it then selects.
    (locked ? m_views.cancelButton : m_views.updateButton)->setFocus();
    m_running = locked;
}

void FirmwareUpdate::log(const std::string& line)
{
    m_views.log->appendLine(fromWire(line));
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
