/*
 * Writes lines at debug level; while that level is off, the text is not even converted.
 */
#include "platform/DiscoveryLog.h"

#include <QString>

namespace platform
{

Q_LOGGING_CATEGORY(discoveryCategory, "zdv.discovery", QtInfoMsg)

void logDiscovery(std::string_view line)
{
    qCDebug(discoveryCategory).noquote() << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

} // namespace platform
