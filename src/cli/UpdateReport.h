#pragma once

#include "cli/FirmwareServer.h"
#include "cli/ModuleUpdate.h"

#include <string>
#include <vector>

namespace cli
{

// What an update run did, as zdv reports it: for each module its id, ip and mac,
// its outcome, every file served to it (name, bytes, SHA-256 of what was sent,
// block size, start and end, outcome) and its stages; the total time; the files
// served to requesters that were no target.
struct UpdateReport {
    std::string adapter;
    std::string host;
    std::string firmwareFolder;
    WallClock::time_point started;
    WallClock::time_point ended;
    bool cancelled = false;
    std::vector<Transfer> others;

    // The JSON report (`--report FILE`, `--format json`).
    std::string json(const std::vector<ModuleUpdate>& modules, ModuleUpdate::Clock::time_point now) const;
    // One line per module for standard output: its MAC, IP, ID and outcome.
    std::string text(const std::vector<ModuleUpdate>& modules) const;
};

// "2026-12-16T14:30:01.123Z"
std::string isoTime(WallClock::time_point time);

// "ok", or why the module did not get its update.
std::string moduleOutcome(const ModuleUpdate& module);

} // namespace cli
