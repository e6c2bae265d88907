/*
 * Prints an update run's progress in one of two ways, fixed at construction. In plain mode event
 * writes a line for each change worth telling and redraw does nothing; in live mode it is the
 * other way round, so a caller may call both without asking which mode is on. m_drawn carries over
 * from one redraw to the next how far the cursor has to go back.
 */
#include "cli/ProgressView.h"

#include "protocol/ShownText.h"
#include "update/ModuleGlance.h"
#include "update/UpdateReport.h"

namespace cli
{

using update::ModuleRun;
using update::Transfer;

namespace
{
constexpr int kBarWidth = 20;

std::string bar(const update::RunServer::Progress& progress)
{
    // At 47% the whole-number division gives 9 marks and 11 dashes. The percentage must lie within
    // 0 to 100, or one of the two lengths would be negative.
    const int percent = update::percentOf(progress);
    const int filled = percent * kBarWidth / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] " + std::to_string(percent) + "%";
}

std::string who(const ModuleRun& module)
{
    return protocol::shownUtf8(module.target().ip) + " " + protocol::shownUtf8(module.target().caption);
}

// The flashing time is read from the module, not from the transfer, so the module must have taken
// the end of the transfer before this is called.
std::string ended(const ModuleRun& module, const Transfer& transfer, update::Clock::time_point now)
{
    if (transfer.outcome != Transfer::Outcome::Complete)
        return update::outcomeText(transfer);
    return transfer.fileName + " sent, " + std::to_string(transfer.bytesSent) + " bytes" +
           (module.state() == ModuleRun::State::Flashing
                ? ", flashing " + std::to_string(module.flashSecondsLeft(now)) + " s"
                : "") +
           (transfer.acknowledged ? "" : std::string(", ") + update::kLastBlockNotAcknowledged);
}
} // namespace

ProgressView::ProgressView(std::FILE* out, bool live) : m_out(out), m_live(live) {}

void ProgressView::event(const update::RunEvent& event, update::Clock::time_point now)
{
    if (m_live)
        return;
    // A null module means the requester is not part of the run. Repeats are left out, so a module
    // that keeps asking for a file does not fill the output.
    if (const auto* requested = std::get_if<update::FileRequested>(&event)) {
        if (requested->module && !requested->again)
            line(*requested->module, "fetching " + requested->transfer.fileName + " (" +
                                         std::to_string(requested->transfer.size) + " bytes)");
        // Past zdv's limit the module has failed, and its failure says so.
        if (requested->module && requested->askedOften && !requested->module->finished())
            line(*requested->module,
                 requested->transfer.fileName + " asked for " + std::to_string(ModuleRun::kFetchesNoted) + " times");
    } else if (const auto* refused = std::get_if<update::RequestRefused>(&event)) {
        if (refused->module && !refused->repeat)
            line(*refused->module, refused->transfer.fileName + " refused: " + refused->transfer.failure);
    } else if (const auto* transferEnded = std::get_if<update::TransferEnded>(&event)) {
        if (transferEnded->module && !transferEnded->repeat)
            line(*transferEnded->module, ended(*transferEnded->module, transferEnded->transfer, now));
    } else if (const auto* finished = std::get_if<update::ModuleFinished>(&event)) {
        // Unlike the other events, this one must carry a module: it is used without a check.
        const ModuleRun& module = *finished->module;
        line(module, module.state() == ModuleRun::State::Done
                         ? "done"
                         : std::string(stateName(module.state())) + ": " + update::moduleOutcome(module));
    }
}

void ProgressView::redraw(const update::UpdateRun& run, update::Clock::time_point now)
{
    if (!m_live)
        return;
    std::string text;
    // After three lines the cursor stands below the third, so it goes up three. The first drawing
    // must skip this, because terminals take a count of 0 as 1.
    if (m_drawn > 0)
        text += "\x1b[" + std::to_string(m_drawn) + "A"; // back to the first line of the last drawing
    for (const ModuleRun& module : run.modules()) {
        const update::ModuleGlance seen = update::glance(run, module, now);
        // The live line draws the file's share as a bar; the rest reads as a cell does.
        std::string state = seen.progress
                                ? std::string(stateName(seen.state)) + " " + seen.file + " " + bar(*seen.progress)
                                : update::glanceText(seen);
        // The old line is erased first, or the end of a longer one would remain behind a shorter
        // text.
        text += "\x1b[2K" + who(module) + "  " + state + "\n";
    }
    m_drawn = run.modules().size();
    // The whole drawing is written in one piece, which keeps half-drawn states off the screen.
    std::fputs(text.c_str(), m_out);
    std::fflush(m_out);
}

void ProgressView::line(const ModuleRun& module, const std::string& text)
{
    std::fprintf(m_out, "%s: %s\n", who(module).c_str(), text.c_str());
    // Flushed for each line, so that a log or pipe shows the progress as it happens.
    std::fflush(m_out);
}

} // namespace cli
