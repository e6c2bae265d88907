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
} // namespace

Arguments::Arguments(const std::vector<std::string>& args, const std::vector<Option>& options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            m_positionals.insert(m_positionals.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            return;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            m_positionals.push_back(arg);
            continue;
        }
        if (arg[1] != '-')
            usageError("unknown option " + arg);
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const auto option =
            std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.name == name; });
        if (option == options.end())
            usageError("unknown option " + name);
        if (!option->takesValue) {
            if (equals != std::string::npos)
                usageError(name + " takes no value");
            m_values[name] = "";
        } else if (equals != std::string::npos) {
            m_values[name] = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            m_values[name] = args[++i];
        } else {
            usageError(name + " needs a value");
        }
    }
}

std::optional<std::string> Arguments::value(const std::string& name) const
{
    const auto found = m_values.find(name);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

std::string Arguments::valueOr(const std::string& name, const std::string& fallback) const
{
    return value(name).value_or(fallback);
}

double Arguments::seconds(const std::string& name, double fallback, double most) const
{
    const auto text = value(name);
    if (!text)
        return fallback;
    std::size_t used = 0;
    double number = -1;
    try {
        number = std::stod(*text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text->size() || !std::isfinite(number) || number < 0 || number > most)
        usageError(name + " takes seconds from 0 to " + std::to_string(static_cast<int>(most)) + ", not \"" + *text +
                   "\"");
    return number;
}

std::string Arguments::choice(const std::string& name, const std::vector<std::string>& choices) const
{
    const std::string chosen = valueOr(name, choices.front());
    if (std::find(choices.begin(), choices.end(), chosen) == choices.end()) {
        std::string list;
        for (const std::string& c : choices)
            list += (list.empty() ? "" : ", ") + c;
        usageError(name + " is one of " + list + ", not \"" + chosen + "\"");
    }
    return chosen;
}

} // namespace cli
