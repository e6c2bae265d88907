#pragma once

#include <string>

namespace cli
{

// An update serves from a folder that exists and holds "Firmware.img" and
// "device_OK" as files that can be read, as the window checks before a run;
// otherwise a CliError (FirmwareMissing) says what is missing.
void checkFirmwareFolder(const std::string& folder, bool needsRunFiles);

} // namespace cli
