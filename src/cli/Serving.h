#pragma once

#include "transport/QueuedHandOver.h"
#include "update/FolderCheck.h"
#include "update/Transfer.h"

#include <functional>
#include <string>

namespace cli
{

// What `zdv update` and `zdv serve` share around the run's server.

// The folder as a run or the server takes it, checked and hashed; a CliError
// (FirmwareMissing) names what stops it: no folder, a file a run needs, a file its
// SHA256SUMS does not vouch for.
update::FolderCheck requireFolder(const std::string& folder, bool forRun);

// Calls start(), which binds the TFTP port; a failure becomes a CliError that says what helps.
void startServing(const std::function<void()>& start, const std::string& address);

// The debug channel: with --verbose its lines go to standard error, else nowhere.
update::DebugSink debugSink(bool verbose);

// Runs the server's events on this thread until done() holds or Ctrl+C, SIGHUP or
// SIGTERM comes; every() is called between them, at least every 100 ms.
void follow(transport::QueuedHandOver& loop, const std::function<bool()>& done, const std::function<void()>& every);

} // namespace cli
