/*
 * Checks, before a command is sent, whether its key picks out one module, and shows the refusal
 * itself, so a caller only has to stop on false.
 */
#include "devices/CommandTarget.h"

#include "platform/ErrorBox.h"
#include "platform/SortedListView.h"
#include "platform/TargetRefusal.h"

namespace devices
{

bool reachesAlone(const platform::SortedListView& list, const discovery::Answer& module, discovery::TargetKey key)
{
    const discovery::TargetCheck check = discovery::checkTarget(list.answers().answers(), module, key);
    // Only an ambiguous key refuses; every other outcome passes.
    if (check.outcome != discovery::TargetCheck::Outcome::Ambiguous)
        return true;
    platform::error_box::show(platform::sharedTargetText(check));
    return false;
}

} // namespace devices
