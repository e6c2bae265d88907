/*
 * Opens the settings under two fixed names; the caller owns the object.
 */
#include "platform/ProgramSettings.h"

namespace platform
{

std::unique_ptr<QSettings> openProgramSettings()
{
    return std::make_unique<QSettings>(QStringLiteral("ziredozo-doreza-vivuduv"), QStringLiteral("settings"));
}

} // namespace platform
