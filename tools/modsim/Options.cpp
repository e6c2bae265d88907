/*
 * Turns the command line into checked options, and those into one configuration per module.
 * parseOptions matches each argument against tables of flags, texts and numbers, stores values
 * through member pointers, then checks the combinations and settles the TFTP client. moduleConfigs
 * relies on those checks and reports no errors itself; it fills in defaults and index placeholders
 * module by module.
 */
#include "Options.h"

#include <charconv>
#include <cstdio>

namespace modsim
{

// The defaults and ranges quoted here are plain text, so a change to SimOptions or to the tables
// in parseOptions has to be repeated here.
const char* const kUsage =
    "usage: modsim --lan NAME [--count N] [options]   modules 1..N, each in namespace NAME-mI\n"
    "       modsim --lan NAME --second-lan [--count N] [options]\n"
    "                                                 modules 1..N of its second LAN, in NAME-nI\n"
    "       modsim --bind ADDR [options]              one module here, with address ADDR\n"
    "Plays Ethernet modules: answers the discovery request, applies IP setup commands\n"
    "naming its MAC address, fetches firmware on an update command naming it (--firmware)\n"
    "and logs every datagram it receives. Stops on SIGINT/SIGTERM.\n"
    "options:\n"
    "  --port P          command port to listen on (8000; 0 lets the system pick)\n"
    "  --reply-port P    port the replies go to, at the requester's address (8002)\n"
    "  --id TEXT         device ID (MOD-{ii})\n"
    "  --ip TEXT         IP address (the module's LAN address, or ADDR)\n"
    "  --mask TEXT       subnet mask (255.255.255.0)\n"
    "  --gateway TEXT    gateway address (10.99.0.1)\n"
    "  --mac TEXT        MAC address text (with --lan, the module adapter's, as the host sees it;\n"
    "                    with --bind, 00-1A-2B-00-00-{x})\n"
    "  --sixth TEXT      sixth reply field (modsim)\n"
    "  --burst K         answer each discovery with K distinct replies: IDs B00001 on,\n"
    "                    MAC addresses 02-00-00-00-00-01 on\n"
    "  --web-port P      TCP port of the module's own web setup pages (80; 0 lets the system pick)\n"
    "  --firmware DIR    on an update command naming the module, fetch over TFTP from the\n"
    "                    command's host those of Image, Firmware.img, burnin.bin, armboot.bin,\n"
    "                    cod_control.dat that DIR holds, in that order, then device_OK, and\n"
    "                    compare each with its copy in DIR (without it nothing is fetched)\n"
    "  --flash-ms N      pause after each stage file, as if flashing it (1000)\n"
    "  --tftp-client C   atftp, curl or modsim, the simulator's own client (atftp)\n"
    "  --blksize N       ask for N-byte TFTP blocks (8..65464; default: 512, no option)\n"
    "  --tftp-port P     the host's TFTP port (69)\n"
    "  --fetch-limit S   seconds a file may take before the client is killed (60)\n"
    "  --no-final-ack    take each file's last block and move on without acknowledging it\n"
    "  --duplicate-acks N  send every Nth ACK twice, as a switch repeating a datagram would\n"
    "  --duplicate-requests  send every read request twice, as a module resending it would\n"
    "  --same-port       fetch every file from one client port, as small IP stacks do\n"
    "                    (these four need, and choose, the modsim client; they combine)\n"
    "  {i}, {ii} and {x} in a text stand for the module's index in decimal, two digits, two hex digits.\n";

namespace
{

bool toInt(const std::string& text, int low, int high, int& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    // Requiring ptr == end rejects trailing text such as "80x", and an empty text fails with an
    // error code. A number outside low..high has already been written to value by then, so callers
    // must drop the result on false.
    return error == std::errc() && ptr == end && value >= low && value <= high;
}

std::string fill(std::string text, int index)
{
    char buffer[16];
    // The entries share one buffer, which works because braced initializers run in order and each
    // text is copied into its string before the next snprintf. Index 10 gives "10", "10" and "0A".
    // The braces belong to the keys, so {i} never matches inside {ii}.
    const std::pair<const char*, std::string> fields[] = {
        {"{ii}", (std::snprintf(buffer, sizeof buffer, "%02d", index), buffer)},
        {"{i}", std::to_string(index)},
        {"{x}", (std::snprintf(buffer, sizeof buffer, "%02X", index & 0xFF), buffer)},
    };
    for (const auto& [key, value] : fields) {
        const std::string k = key;
        // The search resumes behind the inserted value, so replaced text is not scanned again for
        // the same key.
        for (std::size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + value.size()))
            text.replace(at, k.size(), value);
    }
    return text;
}

ClientQuirks clientQuirks(const SimOptions& options)
{
    // Shared by parseOptions and moduleConfigs, so the quirks that are checked are the ones the
    // modules get.
    return {.noFinalAck = options.noFinalAck,
            .duplicateAcks = options.duplicateAcks,
            .duplicateRequests = options.duplicateRequests,
            .samePort = options.samePort};
}

} // namespace

std::variant<SimOptions, std::string> parseOptions(const std::vector<std::string>& args)
{
    SimOptions options;
    bool countGiven = false;
    struct Text {
        const char* name;
        std::string SimOptions::*field;
    };
    // A new text option needs a row here and a field in SimOptions; the loop below does the rest.
    const Text texts[] = {
        {"--lan", &SimOptions::lan},
        {"--bind", &SimOptions::bind},
        {"--id", &SimOptions::id},
        {"--ip", &SimOptions::ip},
        {"--mask", &SimOptions::mask},
        {"--gateway", &SimOptions::gateway},
        {"--mac", &SimOptions::mac},
        {"--sixth", &SimOptions::sixth},
        {"--firmware", &SimOptions::firmware},
        {"--tftp-client", &SimOptions::tftpClient},
    };
    struct Number {
        const char* name;
        int SimOptions::*field;
        int low, high;
    };
    // The limits apply only to values given on the command line. The default 0 of blockSize and
    // duplicateAcks, meaning off, lies outside its range and so can only be had by leaving the
    // option out.
    const Number numbers[] = {
        {"--count", &SimOptions::count, 1, 200},
        {"--port", &SimOptions::port, 0, 65535},
        {"--reply-port", &SimOptions::replyPort, 1, 65535},
        {"--burst", &SimOptions::burst, 0, 99999},
        {"--web-port", &SimOptions::webPort, 0, 65535},
        {"--flash-ms", &SimOptions::flashMs, 0, 600000},
        {"--blksize", &SimOptions::blockSize, 8, 65464},
        {"--tftp-port", &SimOptions::tftpPort, 1, 65535},
        {"--fetch-limit", &SimOptions::fetchLimit, 1, 3600},
        {"--duplicate-acks", &SimOptions::duplicateAcks, 1, 1000},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Returns at once, skipping the remaining arguments and the combination checks, so
        // tftpClient may still be empty. An error in an earlier argument is reported first, and a
        // --help that follows a text option is taken as its value.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        bool known = false;
        const std::pair<const char*, bool SimOptions::*> flags[] = {
            {"--no-final-ack", &SimOptions::noFinalAck},
            {"--duplicate-requests", &SimOptions::duplicateRequests},
            {"--same-port", &SimOptions::samePort},
            {"--second-lan", &SimOptions::secondLan},
        };
        for (const auto& [name, field] : flags) {
            if (arg == name) {
                options.*field = true;
                known = true;
            }
        }
        for (const Text& t : texts) {
            if (arg != t.name)
                continue;
            if (i + 1 >= args.size())
                return arg + " needs a value";
            // The next argument is taken as it stands, even if it starts with dashes. arg still
            // refers to the option's own name after i moves on, so the later comparisons are
            // unaffected.
            options.*t.field = args[++i];
            known = true;
        }
        for (const Number& n : numbers) {
            if (arg != n.name)
                continue;
            // The bounds test has to come first, as args[i + 1] does not exist when the option is
            // the last argument.
            if (i + 1 >= args.size() || !toInt(args[i + 1], n.low, n.high, options.*n.field))
                return arg + " needs a number from " + std::to_string(n.low) + " to " + std::to_string(n.high);
            ++i;
            known = true;
            countGiven = countGiven || n.field == &SimOptions::count;
        }
        if (!known)
            return "unknown argument " + arg;
    }
    // Equal means both are missing or both are given, and either case is an error. An empty value
    // counts as missing.
    if (options.lan.empty() == options.bind.empty())
        return "give either --lan NAME or --bind ADDR";
    if (options.secondLan && options.lan.empty())
        return "--second-lan needs --lan";
    // An explicit --count 1 is accepted together with --bind.
    if (!options.bind.empty() && countGiven && options.count != 1)
        return "--bind plays one module; use --lan for several";
    const ClientQuirks quirks = clientQuirks(options);
    const bool quirky = quirks.any();
    // Only an unset client is chosen here. One named by the user is kept, so atftp or curl
    // together with a quirk ends in the error below instead of being replaced.
    if (options.tftpClient.empty())
        options.tftpClient = quirky ? "modsim" : "atftp";
    if (options.tftpClient != "atftp" && options.tftpClient != "curl" && options.tftpClient != "modsim")
        return "--tftp-client is atftp, curl or modsim";
    if (quirky && options.tftpClient != "modsim")
        return "--no-final-ack, --duplicate-acks, --duplicate-requests and --same-port need --tftp-client modsim";
    // 10 modules with a burst of 9999 make 99990 and pass; 10 with 10000 are refused. The table
    // limits of 200 and 99999 keep the product well within an int.
    if (options.burst > 0 && options.count * options.burst > 99999)
        return "--count times --burst must stay below 100000 (five-digit IDs)";
    return options;
}

std::vector<ModuleConfig> moduleConfigs(const SimOptions& options)
{
    std::vector<ModuleConfig> configs;
    const bool anyAddress = options.bind == "0.0.0.0";
    for (int index = 1; index <= options.count; ++index) {
        ModuleConfig c;
        c.index = index;
        c.port = options.port;
        c.replyPort = options.replyPort;
        c.burst = options.burst;
        c.webPort = options.webPort;
        // The designated initializers must follow the order in which FetchConfig declares its
        // fields. The last branch needs no check of its own, since parseOptions lets only the
        // three client names through.
        c.fetch = {.firmwareDir = options.firmware,
                   .client = options.tftpClient == "curl"     ? TftpClient::Curl
                             : options.tftpClient == "modsim" ? TftpClient::Modsim
                                                              : TftpClient::Atftp,
                   .blockSize = options.blockSize,
                   .flashMs = options.flashMs,
                   .tftpPort = options.tftpPort,
                   .limitSeconds = options.fetchLimit,
                   .quirks = clientQuirks(options)};
        std::string defaultIP;
        const std::string prefix = options.secondLan ? "10.98.0." : "10.99.0.";
        if (!options.lan.empty()) {
            // With --lan lab --second-lan, module 3 runs in lab-n3 at 10.98.0.13. The limit of 200
            // modules keeps the last number at 210 or below, within an address byte.
            c.nameSpace = options.lan + (options.secondLan ? "-n" : "-m") + std::to_string(index);
            defaultIP = prefix + std::to_string(10 + index);
        } else {
            // Broadcasts only reach a socket bound to every address, so the
            // --bind address is the module's identity rather than its binding.
            defaultIP = anyAddress ? "10.99.0." + std::to_string(10 + index) : options.bind;
        }
        // Defaults pass through fill as well, so "MOD-{ii}" becomes MOD-03 for module 3. A given
        // text without a placeholder is the same for every module.
        auto text = [&](const std::string& given, const std::string& fallback) {
            return fill(given.empty() ? fallback : given, index);
        };
        c.identity = {text(options.id, "MOD-{ii}"), text(options.ip, defaultIP), text(options.mask, "255.255.255.0"),
                      text(options.gateway, prefix + "1"),
                      // A LAN module names the hardware address it sends from, which
                      // the host may hold it to; a bound one may be on loopback.
                      options.lan.empty() || !options.mac.empty() ? text(options.mac, "00-1A-2B-00-00-{x}") : "",
                      text(options.sixth, "modsim")};
        configs.push_back(std::move(c));
    }
    return configs;
}

} // namespace modsim
