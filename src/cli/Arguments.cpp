/*
 * Splits a subcommand's arguments into option values and operands by its row of the command table,
 * then checks the counts. The constructor does all of this, so an Arguments object that exists has
 * passed those checks. The range of seconds and the allowed choices are checked only when a
 * command asks for them.
 */
#include "cli/Arguments.h"

#include "cli/ExitCode.h"

#include <algorithm>
#include <cmath>

namespace cli
{

namespace
{
[[noreturn]] void usageError(const std::string& message)
{
    throw CliError(ExitCode::Usage, message);
}

// The pointer leads into the command's own options, so it is good only as long as the command is.
const Option* findOption(const Command& command, const std::string& name)
{
    const auto found = std::find_if(command.options.begin(), command.options.end(),
                                    [&](const Option& option) { return option.name == name; });
    return found == command.options.end() ? nullptr : &*found;
}
} // namespace

// Keeps a reference to the command, which must therefore outlive this object. When an option is
// repeated, the last value wins.
Arguments::Arguments(const std::vector<std::string>& args, const Command& command) : m_command(command)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            m_operands.insert(m_operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        // An empty argument and a lone "-" are operands too.
        if (arg.size() < 2 || arg[0] != '-') {
            m_operands.push_back(arg);
            continue;
        }
        if (arg[1] != '-')
            usageError("unknown option " + arg);
        // Without "=" the position is npos and substr takes the whole argument. Only the first "="
        // splits, so "--name=a=b" has the value "a=b".
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Option* option = findOption(command, name);
        if (!option)
            usageError("unknown option " + name);
        if (!option->takesValue()) {
            if (equals != std::string::npos)
                usageError(name + " takes no value");
            // A flag is stored with empty text; its presence in the map is what has() looks for.
            m_values[name] = "";
        } else if (equals != std::string::npos) {
            m_values[name] = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken as it stands, even if it starts with a dash, and the loop
            // skips it.
            m_values[name] = args[++i];
        } else {
            usageError(name + " needs a value");
        }
    }
    checkCounts();
}

void Arguments::checkCounts() const
{
    const std::size_t count = m_operands.size();
    switch (m_command.operands) {
    case Operands::None:
        if (count != 0)
            usageError(m_command.name + " takes no arguments");
        break;
    case Operands::One:
        if (count != 1)
            usageError(m_command.name + " takes one " + m_command.operandMeaning);
        break;
    case Operands::Many:
        if (count == 0)
            usageError(m_command.name + " needs at least one " + m_command.operandName + ", " +
                       m_command.operandMeaning);
        break;
    }
    // Runs after all arguments are read, so the order of options does not matter.
    for (const Option& option : m_command.options)
        if (option.required && !has(option.name))
            usageError(m_command.name + " needs " + option.name + " " + option.valueName);
}

const Option& Arguments::option(const std::string& name) const
{
    const Option* found = findOption(m_command, name);
    if (!found)
        throw std::logic_error(m_command.name + " has no option " + name + " in the table");
    return *found;
}

bool Arguments::has(const std::string& name) const
{
    // Called only for its check: a name that is not in the table throws.
    option(name);
    return m_values.count(name) != 0;
}

std::optional<std::string> Arguments::value(const std::string& name) const
{
    option(name);
    const auto found = m_values.find(name);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

double Arguments::seconds(const std::string& name) const
{
    const SecondsRange range = option(name).seconds;
    const auto text = value(name);
    if (!text)
        return range.fallback;
    std::size_t used = 0;
    double number = -1;
    try {
        number = std::stod(*text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stod stops at the first character it cannot use, so "5s" leaves used at 1 of 2 and is
    // refused. It also reads "nan" and "inf"; nan would pass both comparisons, so isfinite is
    // needed.
    if (used == 0 || used != text->size() || !std::isfinite(number) || number < 0 || number > range.most)
        usageError(name + " takes seconds from 0 to " + std::to_string(range.most) + ", not \"" + *text + "\"");
    return number;
}

std::string Arguments::choice(const std::string& name) const
{
    const std::vector<std::string>& choices = option(name).choices;
    // front() needs an option with at least one choice in the table.
    const std::string chosen = value(name).value_or(choices.front());
    if (std::find(choices.begin(), choices.end(), chosen) == choices.end()) {
        std::string list;
        for (const std::string& c : choices)
            list += (list.empty() ? "" : ", ") + c;
        usageError(name + " is one of " + list + ", not \"" + chosen + "\"");
    }
    return chosen;
}

} // namespace cli
