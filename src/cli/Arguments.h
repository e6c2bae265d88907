#pragma once

#include "cli/CommandTable.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli
{

// The arguments of one subcommand, read by its row of the table: "--name value",
// "--name=value" or a flag "--name"; everything else is an operand, and so is
// everything after "--" (a target from a file may start with a dash). An unknown
// option, a value missing or given to a flag, a required option missing or the
// wrong number of operands is a usage error (CliError).
class Arguments
{
  public:
    Arguments(const std::vector<std::string>& args, const Command& command);

    bool has(const std::string& name) const;
    std::optional<std::string> value(const std::string& name) const;
    const std::vector<std::string>& operands() const { return m_operands; }

    // A number of seconds within the option's range, its default when it is not
    // given; anything else is a usage error.
    double seconds(const std::string& name) const;
    // A value that must be one of the option's choices, else a usage error; the first when not given.
    std::string choice(const std::string& name) const;

  private:
    // The command's option of that name; asking for another is a slip in zdv itself.
    const Option& option(const std::string& name) const;
    void checkCounts() const;

    const Command& m_command;
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_operands;
};

} // namespace cli
