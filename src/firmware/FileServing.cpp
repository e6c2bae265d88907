/*
 * Turns the events of a firmware update run into log lines, gauge movements and Qt signals. open()
 * builds the run with an event hook numbered for it: events of the newest run go through show(),
 * which hands them on by kind, and those of older runs go to showEarlier(), which only logs.
 * Displaced runs live in m_endingRuns until they are over, while m_run stays after its end so that
 * its results can still be read. With several modules the gauges show the whole run, and the
 * signals meant for a single module are not sent.
 */
#include "firmware/FileServing.h"

#include "firmware/UpdateProgress.h"
#include "platform/ErrorBox.h"
#include "platform/Latin1.h"
#include "platform/LogView.h"
#include "protocol/ShownText.h"
#include "update/UpdateReport.h"

#include <QLoggingCategory>

#include <algorithm>

namespace firmware
{

namespace
{
// The run's debug channel: QT_LOGGING_RULES="zdv.update.debug=true" shows it.
Q_LOGGING_CATEGORY(updateCategory, "zdv.update", QtInfoMsg)

void debugLine(std::string_view line)
{
    // A string_view need not end in a null character, so its size is passed along.
    qCDebug(updateCategory).noquote() << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

// The name is one of the run's files; the server cleans every other name.
std::string transferLine(const update::Transfer& transfer)
{
    return "[Transfer File]\t[" + transfer.fileName + "] \t To Ethernet Module\t[" + transfer.peerAddress + "]";
}

std::string failureLine(const update::Transfer& transfer, const std::string& reason)
{
    return "[Transfer Failed]\t[" + transfer.fileName + "] \t To Ethernet Module\t[" + transfer.peerAddress + "] \t " +
           protocol::shownText(reason);
}

std::string refusalLine(const update::RequestRefused& refused)
{
    return "[Request Refused]\t[" + refused.transfer.fileName + "] \t From\t[" + refused.transfer.peerAddress +
           "] \t " + update::refusalText(refused.reason);
}

std::string silenceLine(const update::ModuleSilent& silent)
{
    return "[Module Silent]\t[" + protocol::shownText(silent.module->target().caption) + "] " +
           update::silenceText(silent);
}

// A module of a run of several, as its lines name it: "MOD-04 (10.99.0.14)".
std::string moduleName(const update::ModuleRun& module)
{
    const protocol::DeviceRow& target = module.target();
    return protocol::shownText(target.caption.empty() ? target.mac : target.caption) + " (" +
           protocol::shownText(target.ip) + ")";
}

// Each name that is no firmware file is said; a busy server or requester once per
// address, as a host holding transfers asks again and again.
bool logsRefusal(const update::RequestRefused& refused)
{
    using enum update::RefusalReason;
    return refused.reason == NotFirmwareFile ||
           ((refused.reason == ServerBusy || refused.reason == RequesterBusy) && refused.firstFromAddress);
}
} // namespace

FileServing::FileServing(UpdateProgress& progress, platform::LogView& log, transport::UiHandOver& ui)
    : m_progress(progress), m_log(log), m_ui(ui)
{
}

FileServing::~FileServing() = default;

void FileServing::open(update::UpdateRun::Settings settings)
{
    dropEndedRuns();
    if (m_run && !m_run->over()) {
        m_run->stopServing(); // the port is free for the new run; its transfers go on
        m_endingRuns.push_back(std::move(m_run));
    }
    // A run that is over is destroyed here, before its successor is built; a displaced one has
    // already moved to m_endingRuns and left m_run null.
    m_run.reset();
    // The hook keeps its run's number by value: once run 2 has displaced run 1, events of run 1
    // compare 1 with 2 and go to showEarlier().
    const int number = ++m_runNumber;
    // Once a later run has begun, an earlier run's events show as that run's own.
    const auto events = [this, number](const update::RunEvent& event) {
        platform::error_box::guard([&] { number == m_runNumber ? show(event) : showEarlier(event); });
    };
    // m_run is set before start(), so a hook called during the start finds its run in place.
    m_run = std::make_unique<update::UpdateRun>(
        std::move(settings), update::UpdateRun::Hooks{.events = events, .debug = debugLine, .clock = m_clock}, m_ui);
    try {
        m_run->start();
    } catch (...) {
        // A run that failed to start is not kept: run() gives null and a later cancel() returns at
        // once. The runs in m_endingRuns are untouched.
        m_run.reset();
        throw;
    }
}

void FileServing::cancel()
{
    if (!m_run)
        return;
    m_cancelling = true; // the transfers it cuts short are no failures of the module
    // The run object stays in m_run, as logClosingLines() reads its modules after the cancel.
    m_run->cancel();
    m_cancelling = false;
    dropEndedRuns();
}

void FileServing::tick()
{
    if (m_run)
        m_run->tick();
}

void FileServing::waitForNeighbours()
{
    if (m_run)
        m_run->waitForNeighbours();
}

void FileServing::dropEndedRuns()
{
    // Erasing destroys the run, so this must not be reached from a call that the run itself is
    // making.
    std::erase_if(m_endingRuns, [](const auto& run) { return run->over(); });
}

void FileServing::show(const update::RunEvent& event)
{
    // Nothing is passed on while cancel() works, neither log lines nor signals, so the caller of
    // cancel() has to bring its own state up to date.
    if (m_cancelling)
        return;
    std::visit(
        [this]<typename Event>(const Event& shown) {
            if constexpr (std::is_same_v<Event, update::FileRequested>) {
                showRequest(shown);
            } else if constexpr (std::is_same_v<Event, update::RequestRefused>) {
                showRefusal(shown);
            } else if constexpr (std::is_same_v<Event, update::TransferEnded>) {
                showEnd(shown);
            } else if constexpr (std::is_same_v<Event, update::EndMarkerRequested>) {
                if (!several())
                    emit endMarkerRequested();
            } else if constexpr (std::is_same_v<Event, update::ModuleSilent>) {
                log(silenceLine(shown));
            } else if constexpr (std::is_same_v<Event, update::ModuleFinished>) {
                showFinish(*shown.module);
            } else {
                // Takes every event kind not named above, so a kind newly added to RunEvent would
                // be shown as the run's end unless it gets its own branch. The closing lines are
                // written before the signal goes out.
                if (several())
                    logClosingLines();
                emit runOver();
            }
        },
        event);
    emit runChanged();
}

// The log follows another run by now: only how the earlier module's run ended is said.
void FileServing::showEarlier(const update::RunEvent& event)
{
    if (const auto* ended = std::get_if<update::TransferEnded>(&event)) {
        if (ended->module && !ended->repeat && ended->transfer.outcome != update::Transfer::Outcome::Complete)
            log(failureLine(ended->transfer, ended->transfer.failure));
    } else if (const auto* finished = std::get_if<update::ModuleFinished>(&event)) {
        if (finished->module->state() == update::ModuleRun::State::Done) {
            log("[Earlier Run]\t To Ethernet Module\t[" + protocol::shownText(finished->module->target().ip) + "]");
            logSuccess();
        }
    }
}

void FileServing::showRequest(const update::FileRequested& requested)
{
    if (!requested.module)
        return; // an outsider's file: the debug channel says it
    if (!requested.again)
        log(transferLine(requested.transfer));
    if (requested.askedOften)
        log("[Transfer File]\t[" + requested.transfer.fileName + "] \t asked for " +
            std::to_string(update::ModuleRun::kFetchesNoted) + " times by Ethernet Module\t[" +
            requested.transfer.peerAddress + "]");
    if (several())
        return; // the gauges show the whole run
    m_progress.showTransfer();
    // The gauge keeps these raw pointers, so it must stop following before the run is destroyed.
    // Displacing the run does no harm: moving the unique_ptr to m_endingRuns leaves the object at
    // its address.
    const update::UpdateRun* run = m_run.get();
    const update::ModuleRun* module = requested.module;
    m_progress.follow([run, module] { return run->progressOf(*module); });
}

void FileServing::showRefusal(const update::RequestRefused& refused)
{
    // A refused file is written as a transfer line followed by its failure, like a transfer that
    // began and broke off; repeats and outsiders get neither line.
    if (update::refusesTheFile(refused.reason)) {
        if (refused.module && !refused.repeat) {
            log(transferLine(refused.transfer));
            log(failureLine(refused.transfer, refused.transfer.failure));
        }
    } else if (logsRefusal(refused)) {
        log(refusalLine(refused));
    }
}

void FileServing::showEnd(const update::TransferEnded& ended)
{
    const bool complete = ended.transfer.outcome == update::Transfer::Outcome::Complete;
    // A repeated fetch that breaks off changes nothing, while one that completes still has to
    // close the transfer gauge.
    if (!ended.module || (ended.repeat && !complete))
        return;
    if (ended.repeat) { // the module took the file twice: it has it, and has booked it already
        m_progress.transferDone();
        return;
    }
    // Logged before the check for several modules, because such a run needs the line too; only the
    // gauges are skipped for it.
    if (!complete)
        log(failureLine(ended.transfer, ended.transfer.failure));
    if (several())
        return; // the gauges show the whole run
    if (!complete) {
        m_progress.stopFollowing();
        return;
    }
    // The countdown starts only for a file that counts as a stage, with the flashing time the
    // event carries.
    if (ended.stage)
        m_progress.startCountdown(ended.flashSeconds);
    m_progress.transferDone();
}

void FileServing::showFinish(const update::ModuleRun& module)
{
    if (several()) {
        if (module.state() == update::ModuleRun::State::Done)
            log("[Transfer File Complete]\t[" + protocol::shownText(module.target().caption) +
                "] \t To Ethernet Module\t[" + protocol::shownText(module.target().ip) + "]");
        else if (module.state() == update::ModuleRun::State::Failed)
            log("Firmware Update Failed: " + moduleName(module) + ": " + protocol::shownText(module.failure()));
        showShareEnded();
        return;
    }
    if (module.state() == update::ModuleRun::State::Done) {
        logSuccess();
    } else if (module.state() == update::ModuleRun::State::Failed) {
        // Logged before the signal, whose receiver ends the run for the pages, so the reason
        // already stands in the log.
        log("Firmware Update Failed: " + protocol::shownText(module.failure()));
        emit moduleFailed();
    }
}

void FileServing::showShareEnded()
{
    const std::vector<update::ModuleRun>& modules = m_run->modules();
    // Counted afresh from the run each time instead of kept in a counter: with 1 of 3 modules
    // finished, the gauge gets 1 and 3.
    const auto ended = std::count_if(modules.begin(), modules.end(),
                                     [](const update::ModuleRun& module) { return module.finished(); });
    m_progress.showShare(static_cast<int>(ended), static_cast<int>(modules.size()));
}

void FileServing::logClosingLines()
{
    if (!m_run)
        return;
    std::size_t updated = 0;
    std::string failed, cancelled;
    for (const update::ModuleRun& module : m_run->modules()) {
        // A module still unfinished counts as cancelled, so each module lands in exactly one of
        // the three groups.
        if (module.state() == update::ModuleRun::State::Done)
            ++updated;
        else if (module.state() == update::ModuleRun::State::Cancelled || !module.finished())
            cancelled += (cancelled.empty() ? "" : ", ") + moduleName(module);
        else
            failed += (failed.empty() ? "" : "; ") + moduleName(module) + ": " +
                      protocol::shownText(update::moduleOutcome(module));
    }
    const std::size_t all = m_run->modules().size();
    log(std::string(kSeparatorLine));
    // Groups without members are left out. With one module updated, one failed and one cancelled,
    // the line reads "1 of 3 modules updated.", then "Failed:" with name and reason, then
    // "Cancelled:" with the name; the success line below needs 3 of 3.
    log(std::to_string(updated) + " of " + std::to_string(all) + " modules updated." +
        (failed.empty() ? "" : " Failed: " + failed) + (cancelled.empty() ? "" : " Cancelled: " + cancelled));
    if (updated == all)
        log("Firmware Update Success!!!");
}

void FileServing::logSuccess()
{
    log("[Transfer File Complete]");
    log(std::string(kSeparatorLine));
    log("Firmware Update Success!!!");
}

void FileServing::log(const std::string& line)
{
    // Cleans nothing itself: a caption or failure text has to pass through shownText() before it
    // is joined into the line.
    m_log.appendLine(platform::fromWire(line));
}

} // namespace firmware
