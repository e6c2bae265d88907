#pragma once

#include "protocol/DiscoveryReply.h"

#include <string>
#include <vector>

namespace cli
{

// Whether a target text is a MAC or an IPv4 address; anything else is a usage error (CliError).
void checkTargetText(const std::string& target);

// The module a target names among the rows of a search: by its IP address as the
// module reported it, or by its MAC address in any of the usual spellings. A
// target no row matches is a CliError (NoModule).
const protocol::DeviceRow& findTarget(const std::vector<protocol::DeviceRow>& rows, const std::string& target);

} // namespace cli
