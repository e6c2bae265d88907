#pragma once

#include <string>
#include <vector>

namespace cli
{

// The subcommands, one source file each (AdaptersCommand.cpp, ...). Each takes
// the arguments after its name, returns the exit status and throws CliError for
// what ends it early.
int runAdapters(const std::vector<std::string>& args);
int runSearch(const std::vector<std::string>& args);
int runSetIp(const std::vector<std::string>& args);
int runUpdate(const std::vector<std::string>& args);
int runServe(const std::vector<std::string>& args);
int runPage(const std::vector<std::string>& args);

} // namespace cli
