#pragma once

namespace cli
{

class Arguments;

// The subcommands, one source file each (AdaptersCommand.cpp, ...), run with the
// arguments their row of the table has read. Each returns the exit status and
// throws CliError for what ends it early.
int runAdapters(const Arguments& arguments);
int runSearch(const Arguments& arguments);
int runSetIp(const Arguments& arguments);
int runUpdate(const Arguments& arguments);
int runServe(const Arguments& arguments);
int runPage(const Arguments& arguments);

} // namespace cli
