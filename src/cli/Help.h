#pragma once

#include <string>

namespace cli
{

// The text of `zdv --help`, with the exit codes, and of `zdv SUBCOMMAND --help`;
// empty for a subcommand that does not exist.
std::string programHelp();
std::string subcommandHelp(const std::string& subcommand);

} // namespace cli
