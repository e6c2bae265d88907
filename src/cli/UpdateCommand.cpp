#include "cli/AdapterPick.h"
#include "cli/Arguments.h"
#include "cli/ExitCode.h"
#include "cli/FirmwareFolderCheck.h"
#include "cli/FirmwareServer.h"
#include "cli/Interruption.h"
#include "cli/ModuleSearch.h"
#include "cli/ModuleUpdate.h"
#include "cli/ProgressView.h"
#include "cli/Subcommands.h"
#include "cli/TargetLookup.h"
#include "cli/UpdateReport.h"
#include "cli/UpdateRun.h"
#include "protocol/Commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace cli
{

namespace
{
std::chrono::milliseconds milliseconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// The modules the targets name, each once, in the order given. The search takes
// its whole wait, so that a second module answering as a target is seen; the
// update command reaches a module by its MAC address, which must be its alone.
std::vector<protocol::DeviceRow> findTargets(ModuleSearch& search, const std::vector<std::string>& targets,
                                             std::chrono::milliseconds wait)
{
    const Answers answers = search.search(wait);
    std::vector<protocol::DeviceRow> modules;
    for (const std::string& target : targets) {
        const Answer& module = findTarget(answers, target);
        requireReachable(answers, module, ModuleKey::Mac);
        if (std::find(modules.begin(), modules.end(), module.row) == modules.end())
            modules.push_back(module.row);
    }
    return modules;
}

void writeReport(const std::string& path, const std::string& json)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << json;
    file.close();
    if (!file)
        std::fprintf(stderr, "zdv: cannot write the report to %s\n", path.c_str());
}

void checkReportPath(const std::optional<std::string>& path)
{
    if (!path)
        return;
    const std::filesystem::path parent = std::filesystem::absolute(*path).parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(parent, error))
        throw CliError(ExitCode::Usage, "no folder " + parent.string() + " for the report");
}
} // namespace

int runUpdate(const std::vector<std::string>& args)
{
    const Arguments arguments(args, {{"--firmware", true},
                                     {"--adapter", true},
                                     {"--report", true},
                                     {"--format", true},
                                     {"--wait", true},
                                     {"--timeout", true}});
    const std::vector<std::string>& targets = arguments.positionals();
    if (targets.empty())
        throw CliError(ExitCode::Usage, "update needs at least one TARGET, a MAC or IP address");
    for (const std::string& target : targets)
        checkTargetText(target);
    const auto folder = arguments.value("--firmware");
    if (!folder)
        throw CliError(ExitCode::Usage, "update needs --firmware DIR");
    const std::string format = arguments.choice("--format", {"text", "json"});
    const double wait = arguments.seconds("--wait", 2, 3600);
    const auto timeout = std::chrono::seconds(static_cast<long>(arguments.seconds("--timeout", 120, 86400)));
    const auto reportPath = arguments.value("--report");
    checkReportPath(reportPath);
    checkFirmwareFolder(*folder, true);

    const PickedAdapter adapter = pickAdapter(arguments.value("--adapter"));
    ModuleSearch search(adapter.address);
    const std::vector<protocol::DeviceRow> targetRows = findTargets(search, targets, milliseconds(wait));

    const std::string folderPath = std::filesystem::absolute(*folder).string();
    FirmwareServer server(folderPath, adapter.address);
    server.start();
    Interruption::install();
    UpdateReport report;
    report.adapter = adapter.name;
    report.host = adapter.address;
    report.firmwareFolder = folderPath;
    report.started = WallClock::now();
    ProgressView view(stderr, ::isatty(STDERR_FILENO) == 1);
    UpdateRun run(server, adapter.address, targetRows, timeout, view);

    protocol::ExchangeSlots& slots = search.link().exchangeSlots;
    protocol::resetUpdateSelection(slots);
    protocol::selectFirmwareUpdate(slots);
    for (const ModuleUpdate& module : run.modules()) {
        try {
            search.link().broadcast(protocol::buildUpdateCommand(slots, adapter.address, module.target().mac));
        } catch (const std::exception& failure) {
            throw CliError(ExitCode::NetworkFailure, std::string("cannot send the update command: ") + failure.what());
        }
    }
    std::fprintf(stderr, "zdv: update command sent to %zu module%s; serving %s on %s\n", run.modules().size(),
                 run.modules().size() == 1 ? "" : "s", folderPath.c_str(), adapter.address.c_str());

    report.cancelled = !run.follow();
    run.close();
    report.ended = WallClock::now();
    report.others = run.others();

    const std::string json = report.json(run.modules(), ModuleUpdate::Clock::now());
    if (reportPath)
        writeReport(*reportPath, json);
    std::fputs(format == "json" ? json.c_str() : report.text(run.modules()).c_str(), stdout);
    if (report.cancelled) {
        std::fputs("zdv: update cancelled\n", stderr);
        return static_cast<int>(ExitCode::Cancelled);
    }
    return static_cast<int>(run.allDone() ? ExitCode::Success : ExitCode::UpdateFailed);
}

} // namespace cli
