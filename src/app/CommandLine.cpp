/*
 * Reads the program's own options from argv in two passes that share no state. The first prints
 * the help, the version or an error and gives an exit status, or gives nothing so that the window
 * can start. The second collects the adapter and the firmware folder for this run and steps over
 * arguments it does not know, which leaves Qt's options alone. It reports no errors, so a missing
 * value has to be caught by the first pass.
 */
#include "app/CommandLine.h"

#include "version/Version.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace app
{

namespace command_line
{

namespace
{
constexpr const char* kAdapterOption = "--adapter";
constexpr const char* kFirmwareFolderOption = "--firmware-dir";

constexpr const char* kHelp = R"(Usage: ziredozo-doreza-vivuduv [--adapter NAME|ADDRESS|all] [--firmware-dir DIR]
       ziredozo-doreza-vivuduv --help | --version

Looks after the Ethernet modules on this host's LAN: finds them by UDP broadcast,
changes a module's ID and IP settings, shows a module's own setup pages, and
updates a module's firmware from this host's TFTP server.

  --adapter NAME|ADDRESS|all
                          reach the modules through this network adapter, named
                          (eth0) or by one of its IPv4 addresses, or search on
                          every adapter ("all"), for this run
  --firmware-dir DIR      serve the firmware files from DIR for this run
  --help                  show this help and exit
  --version               show the version and exit

The modules are reached through a network adapter: replies arrive on UDP port
8002 of its address, commands leave from it for port 8000. On all adapters, each
command leaves from the adapter its module answered on. By default it is the
adapter chosen on the "Device" page before, else the host's first adapter that
is up and has an IPv4 address.
A firmware update serves the files "Image", "Firmware.img", "burnin.bin",
"armboot.bin", "cod_control.dat" and "device_OK" over TFTP (UDP port 69, which
needs root or the cap_net_bind_service capability) from the folder chosen on the
"Update Firmware" page, else the program's own directory.
)";
// The value of "--name VALUE" or "--name=VALUE" at argv[i]; i moves past it.
// Nothing when argv[i] is not that option or the value is missing.
std::optional<std::string> valueOf(std::string_view name, int argc, char* argv[], int& i)
{
    const std::string_view argument = argv[i];
    // The size test comes before the index, so name.size() is a valid position. For
    // "--adapter=eth0" the name has 9 characters, the '=' stands at index 9 and the value starts
    // at 10. "--adapter=" gives an empty string, which is still a value.
    if (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=')
        return std::string(argument.substr(name.size() + 1));
    if (argument != name || i + 1 >= argc)
        return std::nullopt;
    // Stepping i onto the value keeps the caller's loop from reading it as an option of its own.
    return std::string(argv[++i]);
}
} // namespace

std::optional<int> answerInformationOptions(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // The "--name=VALUE" form differs from the bare name, so it passes this test even as the
        // last argument.
        if ((option == kAdapterOption || option == kFirmwareFolderOption) && i + 1 >= argc) {
            std::fprintf(stderr, "ziredozo-doreza-vivuduv: %s needs a value (see --help)\n", argv[i]);
            return 2;
        }
        if (option == "--help" || option == "-h") {
            // fputs adds no newline; the text ends with its own.
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (option == "--version") {
            std::printf("ziredozo-doreza-vivuduv %s\n", ZDV_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

StartOptions startOptions(int argc, char* argv[])
{
    StartOptions options;
    for (int i = 1; i < argc; ++i) {
        // When an option is repeated, the later value replaces the earlier one.
        if (auto adapter = valueOf(kAdapterOption, argc, argv, i))
            options.adapter = std::move(adapter);
        else if (auto folder = valueOf(kFirmwareFolderOption, argc, argv, i))
            options.firmwareFolder = std::move(folder);
    }
    return options;
}

} // namespace command_line

} // namespace app
