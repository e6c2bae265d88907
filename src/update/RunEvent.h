#pragma once

#include "update/Transfer.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <variant>

namespace update
{

class ModuleRun;

// What happened in a run, as the window and zdv show it. `module` is the run's
// module the event belongs to, or null for a requester that is none of them (an
// outsider); it points into the run and lives as long as the run.

// A request was granted and its transfer started (or, for a requester known only
// once its transfer had run, both its request and its end follow at once). `again`:
// the file is being sent to the same requester, or was sent to the same address
// and port (a repeated request), so the file is not news. `askedOften`: the
// module asks for this stage file for the ModuleRun::kFetchesNoted-th time; said
// once per file.
struct FileRequested {
    const ModuleRun* module = nullptr;
    Transfer transfer;
    bool again = false;
    bool askedOften = false;
};

// A request was refused. `firstFromAddress`: the first refusal of this reason for
// this requester address, for views that say such a refusal once per address.
// `repeat`: a repeated request whose twin carries the file; no setback.
struct RequestRefused {
    const ModuleRun* module = nullptr;
    Transfer transfer;
    RefusalReason reason = RefusalReason::Other;
    bool firstFromAddress = true;
    bool repeat = false;
};

// A transfer ended. `repeat`: a twin of a repeated request whose file was (or is
// being) sent by another transfer; it is no failure and books nothing. `stage`: a
// stage file was sent and the module flashes it from now on, for `flashSeconds`.
struct TransferEnded {
    const ModuleRun* module = nullptr;
    Transfer transfer;
    bool repeat = false;
    std::optional<std::size_t> stage{};
    int flashSeconds = 0;
};

// The run's module asked for "device_OK": the run is over for the pages. Once per module.
struct EndMarkerRequested {
    const ModuleRun* module = nullptr;
};

// The watchdog: the module asked for nothing for `silent` (beyond the flashing
// time of its stage, by the margin). Once per silence; the run goes on.
struct ModuleSilent {
    const ModuleRun* module = nullptr;
    std::chrono::seconds silent{0};
};

// The module's run ended: done, failed or cancelled (its state says which).
struct ModuleFinished {
    const ModuleRun* module = nullptr;
};

// Every module has finished: the run's server has closed.
struct RunOver {
};

using RunEvent = std::variant<FileRequested, RequestRefused, TransferEnded, EndMarkerRequested, ModuleSilent,
                              ModuleFinished, RunOver>;

} // namespace update
