/*
 * Checks a firmware folder before it is used and turns the first thing missing into a CliError
 * that ends the program.
 */
#include "cli/FirmwareFolderCheck.h"

#include "cli/ExitCode.h"
#include "transport/Stream.h"

#include <filesystem>

namespace cli
{

void checkFirmwareFolder(const std::string& folder, bool needsRunFiles)
{
    // With an error code is_directory returns false instead of throwing, so a folder that cannot
    // be examined is reported like a missing one.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throw CliError(ExitCode::FirmwareMissing, "no firmware folder " + folder);
    if (!needsRunFiles)
        return;
    for (const std::string name : {"Firmware.img", "device_OK"}) {
        try {
            transport::FileStream(folder + "/" + name, transport::FileStream::Mode::OpenRegular);
        } catch (const transport::FileOpenError&) {
            throw CliError(ExitCode::FirmwareMissing, "\"" + name + "\" is missing in the firmware folder " + folder);
        }
    }
}

} // namespace cli
