#pragma once

#include "cli/CommandTable.h"

#include <string>

namespace cli
{

// The text of `zdv --help`, with the subcommands and the exit codes, and of
// `zdv SUBCOMMAND --help`, both laid out for an 80-column terminal.
std::string programHelp();
std::string commandHelp(const Command& command);

} // namespace cli
