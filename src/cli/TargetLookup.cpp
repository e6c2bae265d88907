#include "cli/TargetLookup.h"

#include "cli/ExitCode.h"
#include "protocol/DottedAddress.h"
#include "protocol/ModuleSettings.h"
#include "protocol/ShownText.h"

#include <algorithm>

namespace cli
{

namespace
{
bool answersAs(const protocol::DeviceRow& row, ModuleKey key, const std::string& text)
{
    if (key == ModuleKey::Ip)
        return protocol::sameDottedIPv4(row.ip, text);
    const auto digits = protocol::macDigits(row.mac);
    return digits && digits == protocol::macDigits(text);
}
} // namespace

void checkTargetText(const std::string& target)
{
    if (!protocol::isDottedIPv4(target) && !protocol::macDigits(target))
        throw CliError(ExitCode::Usage,
                       "\"" + protocol::shownUtf8(target) + "\" is neither a MAC address nor an IPv4 address");
}

const Answer& findTarget(const Answers& answers, const std::string& target)
{
    checkTargetText(target);
    const ModuleKey key = protocol::macDigits(target) ? ModuleKey::Mac : ModuleKey::Ip;
    const auto found = std::find_if(answers.begin(), answers.end(),
                                    [&](const Answer& answer) { return answersAs(answer.row, key, target); });
    if (found == answers.end())
        throw CliError(ExitCode::NoModule, "no module " + target + " answered the search");
    requireReachable(answers, *found, key);
    return *found;
}

void requireReachable(const Answers& answers, const Answer& module, ModuleKey key)
{
    const bool byMac = key == ModuleKey::Mac;
    const std::string& text = byMac ? module.row.mac : module.row.ip;
    if (!answersAs(module.row, key, text))
        throw CliError(ExitCode::NoModule, "module " + protocol::shownUtf8(byMac ? module.row.ip : module.row.mac) +
                                               " answered with no usable " + (byMac ? "MAC" : "IP") + " address");
    const auto count = std::count_if(answers.begin(), answers.end(),
                                     [&](const Answer& answer) { return answersAs(answer.row, key, text); });
    if (count > 1)
        throw CliError(ExitCode::NoModule, std::to_string(count) + " modules answer as " + protocol::shownUtf8(text));
}

} // namespace cli
