#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli
{

// The options of one subcommand: "--name value", "--name=value" or a flag "--name";
// everything else is a positional argument, and so is everything after "--" (a
// target from a file may start with a dash). An unknown option, a value missing or
// given to a flag is a usage error (CliError).
class Arguments
{
  public:
    struct Option {
        std::string name; // with its dashes: "--wait"
        bool takesValue;
    };

    Arguments(const std::vector<std::string>& args, const std::vector<Option>& options);

    bool has(const std::string& name) const { return m_values.count(name) != 0; }
    std::optional<std::string> value(const std::string& name) const;
    std::string valueOr(const std::string& name, const std::string& fallback) const;
    const std::vector<std::string>& positionals() const { return m_positionals; }

    // A value that must be a number of seconds within limits, else a usage error.
    double seconds(const std::string& name, double fallback, double most) const;
    // A value that must be one of choices, else a usage error.
    std::string choice(const std::string& name, const std::vector<std::string>& choices) const;

  private:
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_positionals;
};

} // namespace cli
