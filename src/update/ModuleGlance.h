#pragma once

#include "update/ModuleRun.h"
#include "update/UpdateRun.h"

#include <optional>
#include <string>

namespace update
{

// A module's state in a run at a glance: what both front ends show for it in
// one line or one cell while the run goes on.
struct ModuleGlance {
    ModuleRun::State state = ModuleRun::State::Waiting;
    std::string file;                            // being fetched or flashed
    std::optional<RunServer::Progress> progress; // of the file, while fetching
    std::optional<int> secondsLeft;              // of the flashing
    std::string outcome;                         // why it failed or was cancelled
};

ModuleGlance glance(const UpdateRun& run, const ModuleRun& module, Clock::time_point now);

// Of the file fetched: 0 to 100, 0 while its size is unknown.
int percentOf(const RunServer::Progress& progress);

// "waiting", "fetching Image 45%", "flashing Image 12 s left", "done",
// "failed: Image refused: …", as a cell shows it.
std::string glanceText(const ModuleGlance& glance);

} // namespace update
