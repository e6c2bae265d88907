#include "cli/AdapterPick.h"
#include "cli/Arguments.h"
#include "cli/ExitCode.h"
#include "cli/Interruption.h"
#include "cli/ModuleSearch.h"
#include "cli/ProgressView.h"
#include "cli/Serving.h"
#include "cli/Subcommands.h"
#include "cli/TargetLookup.h"
#include "discovery/AnswerFormats.h"
#include "discovery/SearchAdapters.h"
#include "protocol/Commands.h"
#include "protocol/ShownText.h"
#include "tftp/TftpServer.h"
#include "transport/UdpSocket.h"
#include "update/ReportFile.h"
#include "update/UpdateReport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace cli
{

namespace
{
constexpr auto kRedraw = std::chrono::milliseconds(250);

std::chrono::milliseconds milliseconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// The modules the targets name, each once, in the order given. The search takes
// its whole wait, so that a second module answering as a target is seen; the
// update command reaches a module by its MAC address, which must be its alone.
Answers findTargets(ModuleSearch& search, const std::vector<std::string>& targets, std::chrono::milliseconds wait)
{
    const Answers& answers = search.searchUntil([](const Answers&) { return Interruption::requested(); }, wait);
    if (Interruption::requested())
        throw CliError(ExitCode::Cancelled, "update cancelled during the search: no command was sent");
    Answers modules;
    for (const std::string& target : targets) {
        const discovery::Answer& module = requireTarget(answers, target, discovery::TargetKey::Mac);
        if (std::none_of(modules.begin(), modules.end(),
                         [&](const discovery::Answer& listed) { return listed.row == module.row; }))
            modules.push_back(module);
    }
    return modules;
}

using discovery::adapterName;

// The adapter the run serves from: the one every target answered on.
const discovery::SearchAdapter& servingAdapter(const Answers& modules)
{
    if (const auto split = discovery::adapterSplit(modules))
        throw CliError(ExitCode::Usage, "the targets answered on two adapters, " + adapterName(split->first) + " and " +
                                            adapterName(split->other) +
                                            ": one run serves from one address; update them in a run each");
    return modules.front().adapter;
}

// What a run would do, for --dry-run: a line per target, or with --format json an
// object per target with the adapter's address.
std::string dryRunText(const Answers& modules, const std::string& format)
{
    std::string text;
    std::vector<std::string> objects;
    for (const discovery::Answer& module : modules) {
        const protocol::DeviceRow& row = module.row;
        text += protocol::shownUtf8(row.mac) + "  " + protocol::shownUtf8(row.ip) + "  " +
                protocol::shownUtf8(row.caption) + "  would be updated through " + adapterName(module.adapter) + "\n";
        objects.push_back(discovery::moduleObject(module).add("host_address", module.adapter.hostAddress).text());
    }
    return format == "json" ? formats::jsonArray(objects) + "\n" : text;
}

// One line per module for standard output: its MAC, IP, ID and outcome.
std::string summary(const std::vector<update::ModuleRun>& modules)
{
    std::string text;
    for (const update::ModuleRun& module : modules)
        text += protocol::shownUtf8(module.target().mac) + "  " + protocol::shownUtf8(module.target().ip) + "  " +
                protocol::shownUtf8(module.target().caption) + "  " +
                protocol::shownUtf8(update::moduleOutcome(module)) + "\n";
    return text;
}

// Where the report goes, taken before anything is sent: a run whose record would be lost is not started.
std::optional<update::ReportFile> openReport(const std::optional<std::string>& path)
{
    if (!path)
        return std::nullopt;
    try {
        return std::make_optional<update::ReportFile>(*path);
    } catch (const update::ReportFileError& failure) {
        throw CliError(ExitCode::Usage, failure.what());
    }
}
} // namespace

int runUpdate(const Arguments& arguments)
{
    const std::vector<std::string>& targets = arguments.operands();
    for (const std::string& target : targets)
        checkTargetText(target);
    const std::string format = arguments.choice("--format");
    const double wait = arguments.seconds("--wait");
    const auto timeout = std::chrono::seconds(static_cast<long>(arguments.seconds("--timeout")));
    // From here a signal, or output that can no longer be written, ends the run cleanly.
    Interruption::install();
    std::optional<update::ReportFile> report = openReport(arguments.value("--report"));
    // --firmware is required: Arguments refused its absence.
    const std::string folderPath = std::filesystem::absolute(*arguments.value("--firmware")).string();
    update::FolderCheck folderCheck = requireFolder(folderPath, true);

    ModuleSearch search(searchAdapters(arguments.value("--adapter")), debugSink(arguments.has("--verbose")));
    const Answers modules = findTargets(search, targets, milliseconds(wait));
    const discovery::SearchAdapter adapter = servingAdapter(modules);

    if (arguments.has("--dry-run")) {
        // What the server's start would meet: the port of the address is free and may be bound.
        transport::UdpSocket probe;
        startServing([&] { probe.bind(adapter.hostAddress, tftp::TftpServer::Settings{}.port); }, adapter.hostAddress);
        std::fputs(dryRunText(modules, format).c_str(), stdout);
        std::fprintf(stderr, "zdv: dry run: nothing sent; a run would serve %s on %s\n", folderPath.c_str(),
                     adapter.hostAddress.c_str());
        return 0; // the report file, never written, goes with it
    }

    std::vector<protocol::DeviceRow> targetRows;
    for (const discovery::Answer& module : modules)
        targetRows.push_back(module.row);
    transport::QueuedHandOver loop;
    ProgressView view(stderr, ::isatty(STDERR_FILENO) == 1);
    update::UpdateRun run({.targets = targetRows,
                           .folder = folderPath,
                           .folderCheck = std::move(folderCheck),
                           .hostAddress = adapter.hostAddress,
                           .limits = update::unattendedLimits(timeout)}, // a fetch loop fails
                          {.events = [&](const update::RunEvent& event) { view.event(event, update::Clock::now()); },
                           .debug = debugSink(arguments.has("--verbose"))},
                          loop);
    startServing([&] { run.start(); }, adapter.hostAddress);

    protocol::ExchangeSlots& slots = search.slots();
    protocol::resetUpdateSelection(slots);
    protocol::selectFirmwareUpdate(slots);
    for (const discovery::Answer& module : modules)
        search.send(module, protocol::buildUpdateCommand(slots, adapter.hostAddress, module.row.mac), "update command");
    std::fprintf(stderr, "zdv: update command sent to %zu module%s; serving %s on %s\n", run.modules().size(),
                 run.modules().size() == 1 ? "" : "s", folderPath.c_str(), adapter.hostAddress.c_str());

    auto nextRedraw = update::Clock::now();
    follow(
        loop, [&] { return run.over(); },
        [&] {
            run.tick();
            if (const auto now = update::Clock::now(); now >= nextRedraw) {
                view.redraw(run, now);
                nextRedraw = now + kRedraw;
            }
        });
    // Nothing to do for a run that is over; one interrupted closes its server with an ERROR to each transfer.
    run.cancel();
    view.redraw(run, update::Clock::now());

    const std::string json = run.report(adapter.name);
    bool reportWritten = true;
    if (report) {
        try {
            report->write(json);
        } catch (const update::ReportFileError& failure) {
            std::fprintf(stderr, "zdv: %s\n", failure.what());
            reportWritten = false;
        }
    }
    std::fputs(format == "json" ? json.c_str() : summary(run.modules()).c_str(), stdout);
    if (run.cancelled()) {
        std::fputs("zdv: update cancelled\n", stderr);
        return static_cast<int>(ExitCode::Cancelled);
    }
    return static_cast<int>(run.record().allDone() && reportWritten ? ExitCode::Success : ExitCode::UpdateFailed);
}

} // namespace cli
