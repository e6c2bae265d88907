#pragma once

#include "discovery/Answer.h"

#include <string>
#include <vector>

namespace discovery
{

// The conflicts an answer has on its own, whatever else answers: its IP address
// outside its adapter's subnet, its gateway outside its own subnet. An address
// that is not a dotted IPv4 address claims nothing.
Conflicts ownConflicts(const protocol::DeviceRow& row, const SearchAdapter& adapter);

// Short names of an answer's conflicts, for machine-readable output:
// "shared-ip", "shared-mac", "outside-subnet", "gateway-outside-subnet".
std::vector<std::string> conflictKeys(const Conflicts& conflicts);

} // namespace discovery
