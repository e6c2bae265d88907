#include "firmware/FirmwareUpdate.h"

#include "firmware/FirmwareStages.h"
#include "firmware/NegotiationPopup.h"
#include "firmware/UpdateProgress.h"
#include "firmware/UpdateTarget.h"
#include "platform/Latin1.h"
#include "platform/LogView.h"
#include "platform/SortedListView.h"
#include "protocol/Commands.h"
#include "protocol/ModuleSettings.h"
#include "protocol/ShownText.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace firmware
{

namespace
{
bool opensAsFile(const std::string& path)
{
    try {
        transport::FileStream(path, transport::FileStream::Mode::OpenRegular);
        return true;
    } catch (const transport::FileOpenError&) {
        return false;
    }
}

void showOperateError(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Operate Error"), text, QMessageBox::Ok, owner);
    box.exec();
}

std::string targetLine(const protocol::DeviceRow& target)
{
    return "[Target Module]\t[" + protocol::shownText(target.caption) + "] \t IP [" + protocol::shownText(target.ip) +
           "] \t MAC [" + protocol::shownText(target.mac) + "]";
}

// The module as the cancel question names it: by its device ID, or its MAC address when it gave none.
QString moduleName(const protocol::DeviceRow& module)
{
    return platform::fromWire(protocol::shownText(module.caption.empty() ? module.mac : module.caption));
}
} // namespace

FirmwareUpdate::FirmwareUpdate(Views views, protocol::ModuleLink& link, UpdateProgress& progress,
                               const FirmwareFolder& folder, transport::UiHandOver* ui)
    : m_views(views), m_link(link), m_progress(progress), m_folder(folder),
      m_fileServing(folder, progress, *views.log, ui)
{
    m_views.cancelButton->setEnabled(false);
    // A click does not leave the keyboard on it either: a stray key must not reach it in a run.
    m_views.cancelButton->setFocusPolicy(Qt::TabFocus);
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
    const auto target = updateTarget(*m_views.updateList);
    if (!target) {
        showOperateError(m_views.dialogOwner, QStringLiteral("Select the module to update in the list."));
        return;
    }
    // Without a real MAC address the command would name no module, or every one.
    if (!protocol::macDigits(target->mac)) {
        showOperateError(m_views.dialogOwner,
                         QStringLiteral("The module's MAC address \"%1\" names no single module: search again.")
                             .arg(platform::fromWire(protocol::shownText(target->mac))));
        return;
    }
    m_target = *target;

    m_progress.reset();
    lockForRun(true);
    m_views.log->clear();
    log("Update Firmware Start");
    log(std::string(kSeparatorLine));
    log(targetLine(*target));
    try {
        m_fileServing.open(m_link.hostAddress);
        const std::string command = protocol::buildUpdateCommand(m_link.exchangeSlots, m_link.hostAddress, target->mac);
        m_views.commandLog->appendLine(platform::fromWire(command));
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
    if (!m_running || !stopConfirmed())
        return;
    if (!m_running) // the module asked for the end marker while the question was open
        return;
    m_fileServing.cancel();
    m_progress.stop();
    lockForRun(false);
    log("Firmware Update Cancelled");
}

bool FirmwareUpdate::stopConfirmed()
{
    QMessageBox question(QMessageBox::Question, QStringLiteral("Cancel Update"),
                         QStringLiteral("Stop the update of %1? The module may be left without working firmware.")
                             .arg(moduleName(m_target)),
                         QMessageBox::NoButton, m_views.dialogOwner);
    question.setTextFormat(Qt::PlainText);
    QPushButton* stop = question.addButton(QStringLiteral("Stop Update"), QMessageBox::DestructiveRole);
    QPushButton* carryOn = question.addButton(QStringLiteral("Continue"), QMessageBox::RejectRole);
    question.setDefaultButton(carryOn);
    question.setEscapeButton(carryOn);
    question.exec();
    return question.clickedButton() == stop;
}

void FirmwareUpdate::lockForRun(bool locked)
{
    m_views.devicePage->setEnabled(!locked);
    m_views.updateButton->setEnabled(!locked);
    m_views.chooseFolderButton->setEnabled(!locked);
    m_views.updateList->setEnabled(!locked);
    m_views.cancelButton->setEnabled(locked);
    // Otherwise Qt hands the keyboard from the disabled button to the folder field,
    // whose text it then selects. In a run it goes to the log, where no key ends the run.
    (locked ? static_cast<QWidget*>(m_views.log) : m_views.updateButton)->setFocus();
    m_running = locked;
}

void FirmwareUpdate::log(const std::string& line)
{
    m_views.log->appendLine(platform::fromWire(line));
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

} // namespace firmware
