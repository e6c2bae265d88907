#include "cli/AdapterPick.h"
#include "cli/Arguments.h"
#include "cli/ExitCode.h"
#include "cli/ModuleSearch.h"
#include "cli/SearchOutput.h"
#include "cli/Subcommands.h"

#include <cstdio>

namespace cli
{

int runSearch(const std::vector<std::string>& args)
{
    const Arguments arguments(args, {{"--adapter", true}, {"--wait", true}, {"--format", true}});
    if (!arguments.positionals().empty())
        throw CliError(ExitCode::Usage, "search takes no arguments");
    const std::string format = arguments.choice("--format", {"table", "json", "csv"});
    const double wait = arguments.seconds("--wait", 2, 3600);
    ModuleSearch search(pickAdapter(arguments.value("--adapter")).address);
    const auto rows = rowsOf(search.search(std::chrono::milliseconds(static_cast<long>(wait * 1000))));
    const std::string text = format == "json"  ? searchJson(rows)
                             : format == "csv" ? searchCsv(rows)
                                               : searchTable(rows);
    std::fputs(text.c_str(), stdout);
    if (rows.empty()) {
        std::fputs("zdv: no module answered\n", stderr);
        return static_cast<int>(ExitCode::NoModule);
    }
    return 0;
}

} // namespace cli
