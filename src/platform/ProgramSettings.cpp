#include "ProgramSettings.h"

std::unique_ptr<QSettings> openProgramSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("ziredozo-doreza-vivuduv"), QStringLiteral("settings"));
}
