#pragma once

#include "discovery/Answer.h"

#include <vector>

namespace platform
{
class SortedListView;
} // namespace platform

namespace firmware
{

// The modules an update run updates: those picked in the update list, in the
// list's order, else its only row, as their answers were listed (with the adapter
// each came in on). None when no module is listed, or when several are and none
// is picked: the user has to choose.
std::vector<discovery::Answer> updateTargets(const platform::SortedListView& updateList);

} // namespace firmware
