/*
 * Serves a firmware folder over TFTP until a signal ends it, logging transfers on standard output
 * and its own messages on standard error. The folder is checked and the adapter picked before the
 * port is bound, so a fault in either starts no server. follow() then runs the server's queued
 * events on this thread.
 */
#include "cli/AdapterPick.h"
#include "cli/Arguments.h"
#include "cli/ExitCode.h"
#include "cli/Interruption.h"
#include "cli/Serving.h"
#include "cli/Subcommands.h"
#include "protocol/ShownText.h"
#include "update/RunServer.h"
#include "update/UpdateReport.h"

#include <cstdio>
#include <filesystem>

namespace cli
{

namespace
{
void logLine(const update::ServerEvent& event)
{
    const update::Transfer& transfer = event.transfer;
    // The line below is built from the end time and the outcome, so a mere start is not logged.
    if (event.kind == update::ServerEvent::Kind::Started)
        return;
    std::string line = update::isoTime(transfer.end) + "  " + transfer.peer() + "  " +
                       protocol::shownUtf8(transfer.fileName) + "  " + update::outcomeName(transfer.outcome);
    if (transfer.outcome == update::Transfer::Outcome::Complete)
        line += "  " + std::to_string(transfer.bytesSent) + " bytes  sha256 " + transfer.sha256 +
                (transfer.acknowledged ? "" : std::string("  ") + update::kLastBlockNotAcknowledged);
    if (!transfer.failure.empty())
        line += "  " + protocol::shownUtf8(transfer.failure);
    std::printf("%s\n", line.c_str());
    // Standard output to a pipe or file is buffered in blocks; without the flush a reader would
    // see lines late.
    std::fflush(stdout);
}
} // namespace

int runServe(const Arguments& arguments)
{
    const std::string folder = *arguments.value("--firmware"); // required: Arguments refused its absence
    const std::string folderPath = std::filesystem::absolute(folder).string();
    const update::FolderCheck folderCheck = requireFolder(folderPath, false);
    const PickedAdapter adapter = pickAdapter(arguments.value("--adapter"));
    // Declared before the server, so that it outlives the server it is given to.
    transport::QueuedHandOver loop;
    update::RunServer server({.folder = folderPath,
                              .hostAddress = adapter.address,
                              .digests = folderCheck.digests,
                              .folderVerified = folderCheck.verified},
                             logLine, debugSink(arguments.has("--verbose")), loop);
    startServing([&] { server.start(); }, adapter.address);
    Interruption::install();
    std::fprintf(stderr, "zdv: serving %s on %s port %d until Ctrl+C\n", folder.c_str(), adapter.address.c_str(),
                 server.boundPort());
    // The run never counts as done, so a signal is the normal way out and the exit status is
    // Cancelled.
    follow(
        loop, [] { return false; }, [] {});
    server.cancel(); // the transfers running get an ERROR and a line each
    return static_cast<int>(ExitCode::Cancelled);
}

} // namespace cli
