/*
 * Takes a snapshot of one module for display and turns it into a short text. glance() fills only
 * the fields that fit the module's state, and glanceText() chooses what to append by which fields
 * are filled, without looking at the state again.
 */
#include "update/ModuleGlance.h"

#include "update/UpdateReport.h"

namespace update
{

ModuleGlance glance(const UpdateRun& run, const ModuleRun& module, Clock::time_point now)
{
    ModuleGlance seen{
        .state = module.state(), .file = {}, .progress = std::nullopt, .secondsLeft = std::nullopt, .outcome = {}};
    switch (module.state()) {
    case ModuleRun::State::Fetching:
        seen.file = module.currentFile();
        // An empty Progress stands in when the run has none, so the optional is set and the text
        // still names the file.
        seen.progress = run.progressOf(module).value_or(RunServer::Progress{});
        break;
    case ModuleRun::State::Flashing:
        seen.file = module.currentFile();
        seen.secondsLeft = module.flashSecondsLeft(now);
        break;
    case ModuleRun::State::Failed:
    case ModuleRun::State::Cancelled:
        seen.outcome = moduleOutcome(module);
        break;
    case ModuleRun::State::Waiting:
    case ModuleRun::State::Done:
        break;
    }
    return seen;
}

int percentOf(const RunServer::Progress& progress)
{
    // The fraction is cut off: 999 of 1000 bytes gives 99, and 100 needs every byte.
    return progress.size > 0 ? static_cast<int>(progress.bytes * 100 / progress.size) : 0;
}

std::string glanceText(const ModuleGlance& glance)
{
    std::string text = stateName(glance.state);
    if (glance.progress)
        text += " " + glance.file + " " + std::to_string(percentOf(*glance.progress)) + "%";
    if (glance.secondsLeft)
        text += " " + glance.file + " " + std::to_string(*glance.secondsLeft) + " s left";
    if (!glance.outcome.empty())
        text += ": " + glance.outcome;
    return text;
}

} // namespace update
