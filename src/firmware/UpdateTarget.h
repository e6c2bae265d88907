#pragma once

#include "discovery/Answer.h"

#include <optional>

namespace platform
{
class SortedListView;
} // namespace platform

namespace firmware
{

// The module an update command names: the one selected in the update list, else
// its only row, as its answer was listed (with the adapter it came in on). None when no module is listed, or when
// several are and none is selected: the user has to choose.
std::optional<discovery::Answer> updateTarget(const platform::SortedListView& updateList);

} // namespace firmware
