#include "cli/AdapterPick.h"
#include "cli/Arguments.h"
#include "cli/ExitCode.h"
#include "cli/ModuleSearch.h"
#include "cli/Serving.h"
#include "cli/Subcommands.h"
#include "discovery/AnswerFormats.h"
#include "protocol/ShownText.h"

#include <fnmatch.h>

#include <cstdio>

namespace cli
{

namespace
{
// Keeps the rows whose ID, as shown, matches the shell pattern. Both are matched as
// the module holds its ID, one byte per character, so that "?" stands for an "É" too.
void keepMatchingIds(Answers& answers, const std::string& pattern)
{
    const auto latin1 = protocol::latin1FromUtf8(pattern);
    std::erase_if(answers, [&](const discovery::Answer& answer) {
        return !latin1 || ::fnmatch(latin1->c_str(), protocol::shownText(answer.row.caption).c_str(), 0) != 0;
    });
}
} // namespace

int runSearch(const Arguments& arguments)
{
    const std::string format = arguments.choice("--format");
    const double wait = arguments.seconds("--wait");
    const auto idPattern = arguments.value("--id");
    ModuleSearch search(searchAdapters(arguments.value("--adapter")), debugSink(arguments.has("--verbose")));
    Answers rows = search.search(std::chrono::milliseconds(static_cast<long>(wait * 1000)));
    const std::size_t answered = rows.size();
    if (idPattern)
        keepMatchingIds(rows, *idPattern);
    const bool noneMatching = rows.empty();
    // Conflicts change no exit status: a list of none is a site without them.
    if (arguments.has("--conflicts"))
        std::erase_if(rows, [](const discovery::Answer& answer) { return !answer.conflicts.any(); });
    const std::string text = format == "json"  ? discovery::searchJson(rows)
                             : format == "csv" ? discovery::searchCsv(rows)
                                               : discovery::searchTable(rows);
    std::fputs(text.c_str(), stdout);
    if (search.leftOut() > 0)
        std::fprintf(stderr, "zdv: %zu more answers left out: a search lists at most %zu\n", search.leftOut(),
                     discovery::AnswerList::kLimit);
    if (answered == 0) {
        std::fputs("zdv: no module answered\n", stderr);
        return static_cast<int>(ExitCode::NoModule);
    }
    if (noneMatching) {
        std::fprintf(stderr, "zdv: %zu module%s answered, none with an ID matching \"%s\"\n", answered,
                     answered == 1 ? "" : "s", protocol::shownUtf8(*idPattern).c_str());
        return static_cast<int>(ExitCode::NoModule);
    }
    return 0;
}

} // namespace cli
