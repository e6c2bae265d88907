/*
 * Finds a module by its IP address on the network and prints the URL of its web page, which
 * `--open` also hands to xdg-open. The URL is printed before the browser is tried, so it is there
 * to use even when opening fails.
 */
#include "cli/AdapterPick.h"
#include "cli/Arguments.h"
#include "cli/ExitCode.h"
#include "cli/ModuleSearch.h"
#include "cli/Serving.h"
#include "cli/Subcommands.h"
#include "cli/TargetLookup.h"
#include "protocol/DottedAddress.h"
#include "transport/ChildProcess.h"

#include <cstdio>

namespace cli
{

int runPage(const Arguments& arguments)
{
    const std::string target = arguments.operands().front();
    checkTargetText(target);
    const double wait = arguments.seconds("--wait");
    ModuleSearch search(searchAdapters(arguments.value("--adapter")), debugSink(arguments.has("--verbose")));
    // Fractions of a second count down to the millisecond: 2.5 becomes 2500 ms.
    const discovery::Answer& module = requireTarget(
        search.search(std::chrono::milliseconds(static_cast<long>(wait * 1000))), target, discovery::TargetKey::Ip);
    // Unpadded: a browser would read "020" as octal.
    const std::string url = "http://" + protocol::canonicalDottedIPv4(module.row.ip).value_or("") + "/";
    std::printf("%s\n", url.c_str());
    if (!arguments.has("--open"))
        return 0;
    // Without the flush, a piped URL would stay in the buffer while the opener is waited for.
    std::fflush(stdout);
    try {
        transport::ChildProcess opener({"xdg-open", url});
        opener.wait(std::chrono::seconds(30));
    } catch (const std::exception& failure) {
        throw CliError(ExitCode::NetworkFailure, "cannot open " + url + ": " + failure.what());
    }
    return 0;
}

} // namespace cli
