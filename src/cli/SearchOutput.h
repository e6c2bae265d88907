#pragma once

#include "protocol/DiscoveryReply.h"

#include <string>
#include <vector>

namespace cli
{

// One module as a JSON object, a member per device column named by its key.
std::string moduleJson(const protocol::DeviceRow& row);

// The rows of a search as printed on standard output, each format ending in a line
// end. A CSV cell that a spreadsheet would run as a formula gets a leading "'".
std::string searchTable(const std::vector<protocol::DeviceRow>& rows);
std::string searchJson(const std::vector<protocol::DeviceRow>& rows);
std::string searchCsv(const std::vector<protocol::DeviceRow>& rows);

} // namespace cli
