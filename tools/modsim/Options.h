#pragma once

#include "Module.h"
#include "protocol/Ports.h"

#include <string>
#include <variant>
#include <vector>

namespace modsim
{

// The command line of modsim.
struct SimOptions {
    std::string lan;                      // --lan NAME: module I runs in namespace NAME-mI
    int count = 1;                        // --count N
    std::string bind;                     // --bind ADDR: one module in the current namespace, at ADDR
    int port = protocol::kCommandPort;    // --port P
    int replyPort = protocol::kReplyPort; // --reply-port P
    int burst = 0;                        // --burst K
    int webPort = 80;                     // --web-port P
    // Texts of the reply, with {i} (module index), {ii} (two digits) and {x}
    // (two hex digits) filled in per module; empty takes the default.
    std::string id, ip, mask, gateway, mac, sixth;
    // The firmware fetch on an update command (FetchConfig).
    std::string firmware;           // --firmware DIR
    std::string tftpClient;         // --tftp-client atftp|curl|modsim (atftp, or modsim with a quirk)
    int flashMs = 1000;             // --flash-ms N
    int blockSize = 0;              // --blksize N
    int tftpPort = 69;              // --tftp-port P
    int fetchLimit = 60;            // --fetch-limit S
    bool noFinalAck = false;        // --no-final-ack
    int duplicateAcks = 0;          // --duplicate-acks N
    bool duplicateRequests = false; // --duplicate-requests
    bool samePort = false;          // --same-port
    bool secondLan = false;         // --second-lan: the LAN's second bridge
    bool help = false;
};

// Parsed options, or the message of the first error.
std::variant<SimOptions, std::string> parseOptions(const std::vector<std::string>& args);

// One configuration per module, with the defaults filled in: ID "MOD-{ii}",
// the module's LAN address (10.99.0.10+I) or the --bind address, mask
// 255.255.255.0, gateway 10.99.0.1, sixth field "modsim"; the MAC address of a LAN
// module is left empty, for the module to read from its adapter (tools/vlan gives
// module I 00:1a:2b:00:00:II), and a bound one's is 00-1A-2B-00-00-{x}.
std::vector<ModuleConfig> moduleConfigs(const SimOptions& options);

extern const char* const kUsage;

} // namespace modsim
