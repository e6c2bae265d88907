#include "cli/AdapterPick.h"
#include "cli/Arguments.h"
#include "cli/ExitCode.h"
#include "cli/FirmwareFolderCheck.h"
#include "cli/FirmwareServer.h"
#include "cli/Interruption.h"
#include "cli/SearchOutput.h"
#include "cli/Subcommands.h"
#include "cli/UpdateReport.h"

#include <cstdio>
#include <filesystem>
#include <thread>

namespace cli
{

namespace
{
void logLine(const Transfer& transfer)
{
    if (transfer.outcome == Transfer::Outcome::Running)
        return;
    std::string line = isoTime(transfer.end) + "  " + transfer.peerAddress + ":" + std::to_string(transfer.peerPort) +
                       "  " + printable(transfer.fileName) + "  " + outcomeName(transfer.outcome);
    if (transfer.outcome == Transfer::Outcome::Complete)
        line += "  " + std::to_string(transfer.bytesSent) + " bytes  sha256 " + transfer.sha256;
    if (!transfer.failure.empty())
        line += "  " + printable(transfer.failure);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}
} // namespace

int runServe(const std::vector<std::string>& args)
{
    const Arguments arguments(args, {{"--firmware", true}, {"--adapter", true}});
    if (!arguments.positionals().empty())
        throw CliError(ExitCode::Usage, "serve takes no arguments");
    const auto folder = arguments.value("--firmware");
    if (!folder)
        throw CliError(ExitCode::Usage, "serve needs --firmware DIR");
    checkFirmwareFolder(*folder, false);
    const PickedAdapter adapter = pickAdapter(arguments.value("--adapter"));
    FirmwareServer server(std::filesystem::absolute(*folder).string(), adapter.address);
    server.start();
    Interruption::install();
    std::fprintf(stderr, "zdv: serving %s on %s port 69 until Ctrl+C\n", folder->c_str(), adapter.address.c_str());
    while (!Interruption::requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const Transfer& transfer : server.takeEvents())
            logLine(transfer);
    }
    server.stop();
    for (const Transfer& transfer : server.takeEvents())
        logLine(transfer);
    return 0;
}

} // namespace cli
