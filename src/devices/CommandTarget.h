#pragma once

#include "discovery/Answer.h"
#include "discovery/TargetRule.h"

namespace platform
{
class SortedListView;
} // namespace platform

namespace devices
{

// Whether a command by this key reaches the module alone among the answers of the
// list its row is in (discovery::checkTarget). When other rows share the key, the
// error box names them all and nothing may be sent.
bool reachesAlone(const platform::SortedListView& list, const discovery::Answer& module, discovery::TargetKey key);

} // namespace devices
