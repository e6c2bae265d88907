/*
 * Drives a firmware update from the window: checks the folder and the picked modules, locks the
 * pages, opens the file server and broadcasts one update command per module. From then on the
 * signals of FileServing lead: a single module's end marker or failure, or the end of a run of
 * several, goes to finishRun(), which unlocks the pages, and runOver() stops the timer and offers
 * the report. m_running is true while the pages are locked, and m_targets keeps the modules of the
 * last run that passed the checks.
 */
#include "firmware/FirmwareUpdate.h"

#include "discovery/SearchAdapters.h"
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
#include <QStringList>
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
      m_tick(new QTimer(views.dialogOwner)), m_stateColumn(*views.updateList), m_fileServing(progress, *views.log, ui)
{
    m_views.cancelButton->setEnabled(false);
    // A click does not leave the keyboard on it either: a stray key must not reach it in a run.
    m_views.cancelButton->setFocusPolicy(Qt::TabFocus);
    m_views.saveReportButton->setEnabled(false);
    m_tick->setInterval(1000);
    // m_fileServing is the context object of every connection here, so they all end with it and no
    // slot runs after it is gone.
    QObject::connect(m_tick, &QTimer::timeout, &m_fileServing, [this] {
        m_fileServing.tick();
        showStates(); // the flashing countdowns
    });
    QObject::connect(&m_fileServing, &FileServing::runChanged, &m_fileServing, [this] { showStates(); });
    // For a single module the pages unlock here while the server may still be sending the end
    // marker; the timer and the report wait for runOver.
    QObject::connect(&m_fileServing, &FileServing::endMarkerRequested, &m_fileServing, [this] { finishRun(); });
    QObject::connect(&m_fileServing, &FileServing::moduleFailed, &m_fileServing, [this] {
        m_progress.stop();
        finishRun();
    });
    QObject::connect(&m_fileServing, &FileServing::runOver, &m_fileServing, [this] {
        // FileServing sends neither endMarkerRequested nor moduleFailed for several modules, so
        // their pages unlock only here.
        if (m_fileServing.several())
            finishRun();
        runOver();
    });
}

void FirmwareUpdate::start()
{
    // buildUpdateCommand() is given the same slots below, so they are set before any command is
    // built.
    protocol::selectFirmwareUpdate(m_link.exchangeSlots);

    update::FolderCheck check = update::checkFolder(m_folder.path());
    if (!check.ok()) {
        showOperateError(m_views.dialogOwner, folderProblem(check));
        return;
    }
    std::vector<discovery::Answer> targets = updateTargets(*m_views.updateList);
    if (targets.empty()) {
        showOperateError(m_views.dialogOwner, QStringLiteral("Select the module to update in the list."));
        return;
    }
    if (!targetsUsable(targets))
        return;
    // Kept as copies, because finishRun() empties the list while saveReport() still needs the
    // modules. They are replaced only after every check has passed, so a refused start leaves the
    // last run's report its own adapter name.
    m_targets = std::move(targets);
    const bool several = m_targets.size() > 1;
    // Everything of the run leaves from the adapter the modules answered on.
    const std::string hostAddress = m_targets.front().adapter.hostAddress;

    // The user sees the run begin before the modules are told; a server that cannot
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
    update::UpdateRun::Settings settings;
    std::vector<std::uint64_t> serials;
    for (const discovery::Answer& target : m_targets) {
        log(targetLine(target.row));
        settings.targets.push_back(target.row);
        serials.push_back(target.serial);
    }
    settings.folder = m_folder.path();
    // The run takes over the result of the check already made; check must not be read after this
    // move.
    settings.folderCheck = std::move(check);
    settings.hostAddress = hostAddress;
    if (several)
        settings.limits = update::unattendedLimits();
    try {
        // The server opens before any command goes out, because a module that has been told asks
        // for its files and must find the port open.
        m_fileServing.open(std::move(settings));
        if (several) {
            m_stateColumn.show(serials);
            m_views.updateList->setEnabled(true); // its states read in its own colours; it takes no picks meanwhile
            m_stateColumn.refresh(*m_fileServing.run(), m_fileServing.now());
            m_progress.showShare(0, static_cast<int>(m_targets.size()));
        }
        // The MAC text goes out as the reply gave it: it reaches this module alone.
        for (const discovery::Answer& target : m_targets) {
            const std::string command = protocol::buildUpdateCommand(m_link.exchangeSlots, hostAddress, target.row.mac);
            // Logged before it is sent, so a broadcast that throws still leaves its command in the
            // command log.
            m_views.commandLog->appendLine(platform::fromWire(command));
            m_link.broadcastFrom(hostAddress, command);
        }
    } catch (const std::exception& failure) {
        // Returns at once if open() itself threw. If the third of five broadcasts throws, the two
        // modules already told lose their server as well, since the run ends as a whole.
        m_fileServing.cancel();
        m_stateColumn.hide();
        m_progress.stop();
        lockForRun(false);
        log("Firmware Update Stopped: " + protocol::shownText(failure.what()));
        throw; // and the error box says it too
    }
    m_tick->start();
}

bool FirmwareUpdate::targetsUsable(const std::vector<discovery::Answer>& targets) const
{
    const std::vector<discovery::Answer>& answers = m_views.updateList->answers().answers();
    auto shown = [](const std::string& text) { return platform::fromWire(protocol::shownText(text)); };
    if (targets.size() == 1) {
        const discovery::Answer& target = targets.front();
        // Held against every answer in the list, not only the picked ones, since the broadcast
        // reaches any module with that MAC address.
        const discovery::TargetCheck reach = discovery::checkTarget(answers, target, discovery::TargetKey::Mac);
        if (reach.outcome == discovery::TargetCheck::Outcome::Unusable) {
            showOperateError(m_views.dialogOwner,
                             QStringLiteral("The module's MAC address \"%1\" names no module: search again.")
                                 .arg(shown(target.row.mac)));
            return false;
        }
        if (reach.outcome == discovery::TargetCheck::Outcome::Ambiguous) {
            showOperateError(m_views.dialogOwner, platform::sharedTargetText(reach));
            return false;
        }
        return true;
    }
    // Faults are gathered over all targets so that one box names them all; two picked modules
    // sharing a MAC address give two lines.
    QStringList faults;
    for (const discovery::Answer& target : targets) {
        const discovery::TargetCheck reach = discovery::checkTarget(answers, target, discovery::TargetKey::Mac);
        if (!reach.alone())
            faults << QStringLiteral("ID %1, IP %2, MAC %3: %4")
                          .arg(shown(target.row.caption), shown(target.row.ip), shown(target.row.mac),
                               QString::fromStdString(reach.problem()));
    }
    if (!faults.isEmpty()) {
        showOperateError(m_views.dialogOwner,
                         QStringLiteral("Nothing was sent: an update command reaches a module by its MAC address, "
                                        "which these picked modules do not have alone. Search again, or update "
                                        "them one at a time:\n") +
                             faults.join(QLatin1Char('\n')));
        return false;
    }
    // Needed for several modules only: start() takes the first target's host address for the whole
    // run.
    if (const auto split = discovery::adapterSplit(targets)) {
        showOperateError(m_views.dialogOwner,
                         QStringLiteral("Nothing was sent: the picked modules answered on two adapters, %1 and %2. "
                                        "One run serves from one address: update them in a run each.")
                             .arg(QString::fromStdString(discovery::adapterName(split->first)),
                                  QString::fromStdString(discovery::adapterName(split->other))));
        return false;
    }
    return true;
}

void FirmwareUpdate::cancel()
{
    // The question is a modal box whose event loop goes on handling events, so m_running can turn
    // false before stopConfirmed() returns.
    if (!m_running || !stopConfirmed())
        return;
    if (!m_running) // the module asked for the end marker while the question was open
        return;
    const bool several = m_fileServing.several();
    // Comes first, so that the closing lines read the modules as the cancel left them. Events
    // raised during the call are dropped and send no runOver signal, which is why runOver() is
    // called directly at the end.
    m_fileServing.cancel();
    m_progress.stop();
    // Unlike finishRun(), a cancel leaves the rows of both lists in place.
    m_stateColumn.hide();
    lockForRun(false);
    log("Firmware Update Cancelled");
    if (several)
        m_fileServing.logClosingLines();
    runOver();
}

void FirmwareUpdate::saveReport()
{
    const update::UpdateRun* run = m_fileServing.run();
    // Unlocked pages are not enough for a report: a single module's run may still be sending its
    // end marker.
    if (!run || !run->over())
        return;
    const QString path = m_chooseReportPath();
    if (path.isEmpty())
        return;
    update::ReportFile file(path.toStdString());
    // One adapter name serves the whole run, as targetsUsable() refuses modules that answered on
    // two.
    file.write(run->report(m_targets.front().adapter.name));
}

bool FirmwareUpdate::stopConfirmed()
{
    const QString text =
        m_targets.size() > 1
            ? QStringLiteral("Stop the update of %1 modules? The modules may be left without working firmware.")
                  .arg(m_targets.size())
            : QStringLiteral("Stop the update of %1? The module may be left without working firmware.")
                  .arg(moduleName(m_targets.front().row));
    QMessageBox question(QMessageBox::Question, QStringLiteral("Cancel Update"), text, QMessageBox::NoButton,
                         m_views.dialogOwner);
    // The module's name comes from the network; as plain text, any markup in it is shown and not
    // rendered.
    question.setTextFormat(Qt::PlainText);
    QPushButton* stop = question.addButton(QStringLiteral("Stop Update"), QMessageBox::DestructiveRole);
    QPushButton* carryOn = question.addButton(QStringLiteral("Continue"), QMessageBox::RejectRole);
    // Both the default button and Escape mean Continue, so stopping takes a deliberate press of
    // the other button.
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
    // Unlocking does not give this button back: that is left to runOver(), which for a single
    // module can come well after the pages unlock.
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
    // Hidden before the rows go, so that the runChanged signal following this event, and timer
    // beats until the run is over, find no column to refresh.
    m_stateColumn.hide();
    m_views.deviceList->removeAllRows();
    m_views.updateList->removeAllRows();
    lockForRun(false);
    m_progress.hideGauges();
}

void FirmwareUpdate::showStates()
{
    if (const update::UpdateRun* run = m_fileServing.run(); run && m_stateColumn.shown())
        m_stateColumn.refresh(*run, m_fileServing.now());
}

void FirmwareUpdate::runOver()
{
    // Reached by signal when a run ends and directly from cancel(). The failure path of start()
    // does not come here, so the report button stays disabled after it.
    m_tick->stop();
    m_views.saveReportButton->setEnabled(true);
}

} // namespace firmware
