#pragma once

#include "cli/ModuleSearch.h"

#include <string>

namespace cli
{

// What a command reaches a module by: its MAC address (IP setup and update
// commands) or its IPv4 address (its setup page).
enum class ModuleKey { Mac, Ip };

// Whether a target text is a MAC or an IPv4 address; anything else is a usage error (CliError).
void checkTargetText(const std::string& target);

// The one module a target names among the answers of a search: by its IPv4
// address (zero-padded octets read as decimal) or by its MAC address in any of
// the usual spellings. No answer, or two or more, is a CliError (NoModule).
const Answer& findTarget(const Answers& answers, const std::string& target);

// Refuses (CliError, NoModule) a module that its MAC or IP address does not
// reach alone: one it gave in no usable form, or one another answer shares, as
// what is sent to it would reach them all.
void requireReachable(const Answers& answers, const Answer& module, ModuleKey key);

} // namespace cli
