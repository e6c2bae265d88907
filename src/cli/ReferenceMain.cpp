// zdv_reference: zdv's manual sections and bash completion as the command table
// makes them, for packaging/ to be brought up to date and checked against.
//   zdv_reference completion     the whole completion script
//   zdv_reference manual PAGE    PAGE with its SYNOPSIS and OPTIONS from the table
#include "cli/CommandTable.h"
#include "cli/Reference.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "completion" && argc == 2) || (mode == "manual" && argc == 3))) {
        std::fputs("usage: zdv_reference completion | zdv_reference manual PAGE\n", stderr);
        return 2;
    }
    const auto problems = cli::tableProblems(cli::commands());
    for (const std::string& problem : problems)
        std::fprintf(stderr, "zdv_reference: the command table is incomplete: %s\n", problem.c_str());
    if (!problems.empty())
        return 1;
    if (mode == "completion") {
        std::fputs(cli::bashCompletion().c_str(), stdout);
        return 0;
    }
    std::ifstream file(argv[2]);
    if (!file) {
        std::fprintf(stderr, "zdv_reference: cannot read %s\n", argv[2]);
        return 1;
    }
    std::ostringstream page;
    page << file.rdbuf();
    try {
        std::fputs(cli::withTableSections(page.str()).c_str(), stdout);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "zdv_reference: %s: %s\n", argv[2], failure.what());
        return 1;
    }
    return 0;
}
