/*
 * Shared steps around a server: failures of the folder check and of the start become CliErrors
 * with an exit status, and follow() alternates between queued events and the caller's periodic
 * work.
 */
#include "cli/Serving.h"

#include "cli/ExitCode.h"
#include "cli/Interruption.h"
#include "cli/PortHolder.h"
#include "tftp/TftpServer.h"

#include <cstdio>

namespace cli
{

update::FolderCheck requireFolder(const std::string& folder, bool forRun)
{
    update::FolderCheck check = update::checkFolder(folder, forRun);
    if (!check.ok())
        throw CliError(ExitCode::FirmwareMissing, check.message);
    return check;
}

void startServing(const std::function<void()>& start, const std::string& address)
{
    try {
        start();
    } catch (const std::exception& failure) {
        // The message names the default port of the TFTP settings, so start() has to bind that
        // one.
        throw CliError(ExitCode::NetworkFailure,
                       bindFailureMessage(tftp::TftpServer::Settings{}.port, address, failure));
    }
}

update::DebugSink debugSink(bool verbose)
{
    if (!verbose)
        return {};
    // One call per line: the listener thread's lines never cut into the run's.
    return [](std::string_view line) {
        std::fprintf(stderr, "zdv: debug: %.*s\n", static_cast<int>(line.size()), line.data());
    };
}

void follow(transport::QueuedHandOver& loop, const std::function<bool()>& done, const std::function<void()>& every)
{
    using namespace std::chrono_literals;
    const auto stop = [&] { return done() || Interruption::requested(); };
    while (!stop()) {
        // every() follows each round, also the one in which stop() came true, but is not called if
        // stop() holds on entry.
        loop.runUntil(stop, 100ms);
        every();
    }
}

} // namespace cli
