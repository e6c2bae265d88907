#include "cli/TargetLookup.h"

#include "protocol/ModuleSettings.h"
#include "cli/ExitCode.h"
#include "cli/SearchOutput.h"
#include "protocol/DottedAddress.h"

#include <algorithm>

namespace cli
{

void checkTargetText(const std::string& target)
{
    if (!protocol::isDottedIPv4(target) && !protocol::macDigits(target))
        throw CliError(ExitCode::Usage, "\"" + printable(target) + "\" is neither a MAC address nor an IPv4 address");
}

const protocol::DeviceRow& findTarget(const std::vector<protocol::DeviceRow>& rows, const std::string& target)
{
    checkTargetText(target);
    const auto digits = protocol::macDigits(target);
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const protocol::DeviceRow& row) {
        return digits ? protocol::macDigits(row.mac) == digits : row.ip == target;
    });
    if (found == rows.end())
        throw CliError(ExitCode::NoModule, "no module " + target + " answered the search");
    return *found;
}

} // namespace cli
