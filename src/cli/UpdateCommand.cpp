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
#include "protocol/Commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace cli
{

namespace
{
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr auto kRedraw = std::chrono::milliseconds(250);

std::chrono::milliseconds milliseconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// The modules the targets name, each once, in the order given.
std::vector<protocol::DeviceRow> findTargets(ModuleSearch& search, const std::vector<std::string>& targets,
                                             std::chrono::milliseconds wait)
{
    const auto rows = search.searchUntil(
        [&](const ModuleSearch::Rows& found) {
            return std::all_of(targets.begin(), targets.end(), [&](const std::string& target) {
                try {
                    findTarget(found, target);
                    return true;
                } catch (const CliError&) {
                    return false;
                }
            });
        },
        wait);
    std::vector<protocol::DeviceRow> modules;
    for (const std::string& target : targets) {
        const protocol::DeviceRow& module = findTarget(rows, target);
        if (std::find(modules.begin(), modules.end(), module) == modules.end())
            modules.push_back(module);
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

    FirmwareServer server(std::filesystem::absolute(*folder).string(), adapter.address);
    server.start();
    Interruption::install();
    UpdateReport report;
    report.adapter = adapter.name;
    report.host = adapter.address;
    report.firmwareFolder = std::filesystem::absolute(*folder).string();
    report.started = WallClock::now();
    const auto start = ModuleUpdate::Clock::now();
    std::vector<ModuleUpdate> modules;
    for (const protocol::DeviceRow& row : targetRows)
        modules.emplace_back(row, start);

    protocol::ExchangeSlots& slots = search.link().exchangeSlots;
    protocol::resetUpdateSelection(slots);
    slots[3] = '1'; // the fourth character of the update selection, as the window sends it
    for (const ModuleUpdate& module : modules) {
        try {
            search.link().broadcast(protocol::buildUpdateCommand(slots, adapter.address, module.target().mac));
        } catch (const std::exception& failure) {
            throw CliError(ExitCode::NetworkFailure, std::string("cannot send the update command: ") + failure.what());
        }
    }
    std::fprintf(stderr, "zdv: update command sent to %zu module%s; serving %s on %s\n", modules.size(),
                 modules.size() == 1 ? "" : "s", report.firmwareFolder.c_str(), adapter.address.c_str());

    ProgressView view(stderr, ::isatty(STDERR_FILENO) == 1);
    auto nextRedraw = start;
    auto allFinished = [&] {
        return std::all_of(modules.begin(), modules.end(), [](const ModuleUpdate& m) { return m.finished(); });
    };
    auto takeEvents = [&] {
        const auto now = ModuleUpdate::Clock::now();
        for (const Transfer& event : server.takeEvents()) {
            const auto module = std::find_if(modules.begin(), modules.end(),
                                             [&](const ModuleUpdate& m) { return m.isRequester(event.peerAddress); });
            if (module == modules.end()) {
                if (event.outcome != Transfer::Outcome::Running)
                    report.others.push_back(event);
                continue;
            }
            const bool wasFinished = module->finished();
            module->take(event, now);
            view.event(*module, event);
            if (!wasFinished && module->finished())
                view.finished(*module);
        }
        for (ModuleUpdate& module : modules) {
            const bool wasFinished = module.finished();
            module.tick(now, timeout);
            if (!wasFinished && module.finished())
                view.finished(module);
        }
    };
    while (!allFinished() && !Interruption::requested()) {
        std::this_thread::sleep_for(kTick);
        takeEvents();
        const auto now = ModuleUpdate::Clock::now();
        if (now >= nextRedraw) {
            view.redraw(modules, server.running(), now);
            nextRedraw = now + kRedraw;
        }
    }
    report.cancelled = Interruption::requested() && !allFinished();
    server.stop();
    takeEvents(); // the transfers the stop cut short
    for (ModuleUpdate& module : modules) {
        const bool wasFinished = module.finished();
        module.cancel();
        if (!wasFinished)
            view.finished(module);
    }
    view.redraw(modules, {}, ModuleUpdate::Clock::now());
    report.ended = WallClock::now();

    const std::string json = report.json(modules, ModuleUpdate::Clock::now());
    if (reportPath)
        writeReport(*reportPath, json);
    std::fputs(format == "json" ? json.c_str() : report.text(modules).c_str(), stdout);
    if (report.cancelled) {
        std::fputs("zdv: update cancelled\n", stderr);
        return static_cast<int>(ExitCode::Cancelled);
    }
    const bool allDone = std::all_of(modules.begin(), modules.end(),
                                     [](const ModuleUpdate& m) { return m.state() == ModuleUpdate::State::Done; });
    return static_cast<int>(allDone ? ExitCode::Success : ExitCode::UpdateFailed);
}

} // namespace cli
