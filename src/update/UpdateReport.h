#pragma once

#include "update/RunRecord.h"

#include <string>

namespace update
{

// What a report says of the run beyond its record.
struct RunFacts {
    std::string adapter;
    std::string host;
    std::string firmwareFolder;
    bool folderVerified = false; // its SHA256SUMS vouched for every firmware file
    WallClock::time_point started{};
    WallClock::time_point ended{};
    bool cancelled = false;
};

// The JSON report of a run, the same from the window and zdv: the run's facts;
// for each module its id, ip and mac, its outcome, the addresses it fetched from
// besides its own, every file served or refused to it (name, bytes, size, SHA-256
// of what was sent, block size, start and end, outcome, whether the last block
// was acknowledged) and its stages; the first outsiders' transfers whole and a
// count of their requests; the refusals by reason.
std::string reportJson(const RunFacts& facts, const RunRecord& record, Clock::time_point now);

// "ok", or why the module did not get its update.
std::string moduleOutcome(const ModuleRun& module);

// The watchdog's finding: "nothing asked for 150 s after Image".
std::string silenceText(const ModuleSilent& silent);

// "2026-12-16T14:30:01.123Z"
std::string isoTime(WallClock::time_point time);

} // namespace update
