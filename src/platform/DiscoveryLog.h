#pragma once

#include <QLoggingCategory>

#include <string_view>

namespace platform
{

// The discovery's debug channel: what the search and the lists turn away, and
// why. Off unless asked for: QT_LOGGING_RULES="zdv.discovery.debug=true".
Q_DECLARE_LOGGING_CATEGORY(discoveryCategory)

// A debug line of the core's discovery (UTF-8), into that channel.
void logDiscovery(std::string_view line);

} // namespace platform
