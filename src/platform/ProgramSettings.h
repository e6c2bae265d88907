#pragma once

#include <QSettings>

#include <memory>

namespace platform
{

// The user's remembered choices, in the user's configuration folder
// ($XDG_CONFIG_HOME/ziredozo-doreza-vivuduv/settings.conf): the same file whatever
// name the application object carries. Tests point XDG_CONFIG_HOME elsewhere.
std::unique_ptr<QSettings> openProgramSettings();

} // namespace platform
