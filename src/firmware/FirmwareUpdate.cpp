#include "firmware/FirmwareUpdate.h"

#include "discovery/TargetRule.h"
#include "firmware/NegotiationPopup.h"
#include "firmware/UpdateProgress.h"
#include "firmware/UpdateTarget.h"
#include "platform/Latin1.h"
#include "platform/LogView.h"
#include "platform/SortedListView.h"
#include "platform/TargetRefusal.h"
#include "protocol/Commands.h"
#include "protocol/FirmwareFiles.h"
#include "protocol/ShownText.h"
#include "update/FolderCheck.h"
#include "update/ReportFile.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace firmware
{

namespace
{
// What stops a run before anything is sent, as the user is told it.
QString folderProblem(const update::FolderCheck& check)
{
    using Problem = update::FolderCheck::Problem;
    if (check.problem == Problem::Unverified || check.problem == Problem::LeadsOut)
        return platform::fromWire(protocol::shownText(check.message));
    if (check.problem == Problem::FileMissing && check.file == protocol::kEndMarker)
        return QStringLiteral("『%1』not exist ").arg(platform::fromWire(std::string(protocol::kEndMarker)));
    return QStringLiteral("『Firmware』not exist "); // no folder at all: its first file is missing too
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
                               const FirmwareFolder& folder, transport::UiHandOver& ui)
    : m_views(views), m_link(link), m_progress(progress), m_folder(folder),
      m_chooseReportPath([owner = views.dialogOwner] {
          return QFileDialog::getSaveFileName(owner, QStringLiteral("Save Report"),
                                              QStringLiteral("update-report.json"), QStringLiteral("Reports (*.json)"));
      }),
      m_tick(new QTimer(views.dialogOwner)), m_fileServing(progress, *views.log, ui)
{
    m_views.cancelButton->setEnabled(false);
    // A click does not leave the keyboard on it either: a stray key must not reach it in a run.
    m_views.cancelButton->setFocusPolicy(Qt::TabFocus);
    m_views.saveReportButton->setEnabled(false);
    m_tick->setInterval(1000);
    QObject::connect(m_tick, &QTimer::timeout, &m_fileServing, [this] { m_fileServing.tick(); });
    QObject::connect(&m_fileServing, &FileServing::endMarkerRequested, &m_fileServing, [this] { finishRun(); });
    QObject::connect(&m_fileServing, &FileServing::moduleFailed, &m_fileServing, [this] {
        m_progress.stop();
        finishRun();
    });
    QObject::connect(&m_fileServing, &FileServing::runOver, &m_fileServing, [this] { runOver(); });
}

void FirmwareUpdate::start()
{
    protocol::selectFirmwareUpdate(m_link.exchangeSlots);

    update::FolderCheck check = update::checkFolder(m_folder.path());
    if (!check.ok()) {
        showOperateError(m_views.dialogOwner, folderProblem(check));
        return;
    }
    const auto target = updateTarget(*m_views.updateList);
    if (!target) {
        showOperateError(m_views.dialogOwner, QStringLiteral("Select the module to update in the list."));
        return;
    }
    // The MAC text goes out as the reply gave it: it must reach this module alone.
    const discovery::TargetCheck reach =
        discovery::checkTarget(m_views.updateList->answers().answers(), *target, discovery::TargetKey::Mac);
    if (reach.outcome == discovery::TargetCheck::Outcome::Unusable) {
        showOperateError(m_views.dialogOwner,
                         QStringLiteral("The module's MAC address \"%1\" names no module: search again.")
                             .arg(platform::fromWire(protocol::shownText(target->row.mac))));
        return;
    }
    if (reach.outcome == discovery::TargetCheck::Outcome::Ambiguous) {
        showOperateError(m_views.dialogOwner, platform::sharedTargetText(reach));
        return;
    }
    m_target = *target;
    // Everything of the run leaves from the adapter the module answered on.
    const std::string& hostAddress = m_target.adapter.hostAddress;

    // The user sees the run begin before the module is told; a server that cannot
    // start leaves the popup to close by its own timer.
    if (!m_popup)
        m_popup = new NegotiationPopup(m_views.dialogOwner);
    m_popup->show();
    m_popup->hideTimer->start();
    m_progress.reset();
    lockForRun(true);
    m_views.log->clear();
    log("Update Firmware Start");
    log(std::string(kSeparatorLine));
    log(targetLine(m_target.row));
    try {
        m_fileServing.open({.targets = {m_target.row},
                            .folder = m_folder.path(),
                            .folderCheck = std::move(check),
                            .hostAddress = hostAddress});
        const std::string command = protocol::buildUpdateCommand(m_link.exchangeSlots, hostAddress, m_target.row.mac);
        m_views.commandLog->appendLine(platform::fromWire(command));
        m_link.broadcastFrom(hostAddress, command);
    } catch (const std::exception& failure) {
        m_fileServing.cancel();
        lockForRun(false);
        log("Firmware Update Stopped: " + protocol::shownText(failure.what()));
        throw; // and the error box says it too
    }
    m_tick->start();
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
    runOver();
}

void FirmwareUpdate::saveReport()
{
    const update::UpdateRun* run = m_fileServing.run();
    if (!run || !run->over())
        return;
    const QString path = m_chooseReportPath();
    if (path.isEmpty())
        return;
    update::ReportFile file(path.toStdString());
    file.write(run->report(m_target.adapter.name));
}

bool FirmwareUpdate::stopConfirmed()
{
    QMessageBox question(QMessageBox::Question, QStringLiteral("Cancel Update"),
                         QStringLiteral("Stop the update of %1? The module may be left without working firmware.")
                             .arg(moduleName(m_target.row)),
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
    if (locked)
        m_views.saveReportButton->setEnabled(false);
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

void FirmwareUpdate::runOver()
{
    m_tick->stop();
    m_views.saveReportButton->setEnabled(true);
}

} // namespace firmware
