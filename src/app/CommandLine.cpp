#include "CommandLine.h"

#include "Version.h"

#include <cstdio>
#include <string_view>

namespace CommandLine
{

namespace
{
constexpr const char* kHelp = R"(Usage: ziredozo-doreza-vivuduv [--help | --version]

Looks after the Ethernet modules on this host's LAN: finds them by UDP broadcast,
changes a module's ID and IP settings, shows a module's own setup pages, and
updates a module's firmware from this host's TFTP server.

  --help     show this help and exit
  --version  show the version and exit

The modules are reached through the host's first network adapter: replies arrive
on UDP port 8002, commands leave for port 8000. A firmware update serves the
files "Image", "Firmware.img", "burnin.bin", "armboot.bin", "cod_control.dat"
and "device_OK" from the program's directory over TFTP (UDP port 69), which
needs root or the cap_net_bind_service capability.
)";
} // namespace

std::optional<int> answerInformationOptions(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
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

} // namespace CommandLine
