#pragma once

#include "protocol/DiscoveryReply.h"

#include <optional>

namespace platform
{
class SortedListView;
} // namespace platform

namespace firmware
{

// The module an update command names: the one selected in the update list, else
// its only row, as its reply was listed. None when no module is listed, or when
// several are and none is selected: the user has to choose.
std::optional<protocol::DeviceRow> updateTarget(const platform::SortedListView& updateList);

} // namespace firmware
