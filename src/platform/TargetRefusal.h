#pragma once

#include "discovery/TargetRule.h"

#include <QString>

namespace platform
{

// Why a command to a module is not sent when other listed modules share the key
// it would reach the module by: the problem, and every row that shares the key,
// by its ID, IP and MAC address (cleaned), one a line.
QString sharedTargetText(const discovery::TargetCheck& check);

} // namespace platform
