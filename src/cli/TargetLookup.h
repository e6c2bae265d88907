#pragma once

#include "cli/ModuleSearch.h"
#include "discovery/TargetRule.h"

#include <string>

namespace cli
{

// zdv's view of the core's target rule (discovery/TargetRule.h): its outcomes as exit statuses.

// Whether a target text is a MAC or an IPv4 address; anything else is a usage error (CliError).
void checkTargetText(const std::string& target);

// The module a target names among the answers of a search, which the command
// names alone and the command reaching it by `key` reaches alone; else a CliError (NoModule) with the rule's message.
const discovery::Answer& requireTarget(const Answers& answers, const std::string& target, discovery::TargetKey key);

} // namespace cli
