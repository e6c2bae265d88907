#include "cli/AdapterPick.h"
#include "cli/Arguments.h"
#include "cli/ExitCode.h"
#include "cli/ModuleSearch.h"
#include "cli/SearchOutput.h"
#include "cli/Subcommands.h"
#include "protocol/ShownText.h"

#include <fnmatch.h>

#include <cstdio>

namespace cli
{

namespace
{
// Keeps the rows whose ID, as the output shows it, matches the shell pattern.
void keepMatchingIds(std::vector<protocol::DeviceRow>& rows, const std::string& pattern)
{
    std::erase_if(rows, [&](const protocol::DeviceRow& row) {
        return ::fnmatch(pattern.c_str(), protocol::shownUtf8(row.caption).c_str(), 0) != 0;
    });
}
} // namespace

int runSearch(const Arguments& arguments)
{
    const std::string format = arguments.choice("--format");
    const double wait = arguments.seconds("--wait", 2, 3600);
    const auto idPattern = arguments.value("--id");
    ModuleSearch search(pickAdapter(arguments.value("--adapter")).address);
    auto rows = rowsOf(search.search(std::chrono::milliseconds(static_cast<long>(wait * 1000))));
    const std::size_t answered = rows.size();
    if (idPattern)
        keepMatchingIds(rows, *idPattern);
    const std::string text = format == "json"  ? searchJson(rows)
                             : format == "csv" ? searchCsv(rows)
                                               : searchTable(rows);
    std::fputs(text.c_str(), stdout);
    if (answered == 0) {
        std::fputs("zdv: no module answered\n", stderr);
        return static_cast<int>(ExitCode::NoModule);
    }
    if (rows.empty()) {
        std::fprintf(stderr, "zdv: no module's ID matches \"%s\" (%zu answered)\n",
                     protocol::shownUtf8(*idPattern).c_str(), answered);
        return static_cast<int>(ExitCode::NoModule);
    }
    return 0;
}

} // namespace cli
