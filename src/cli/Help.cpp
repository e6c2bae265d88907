#include "cli/Help.h"

#include <map>

namespace cli
{

std::string programHelp()
{
    return R"(usage: zdv SUBCOMMAND [OPTIONS]
       zdv --help | --version

Finds the Ethernet modules on the LAN, sets their IP settings and updates their
firmware from this host's TFTP server, many modules at once.

subcommands:
  adapters    list the IPv4 adapters, the one used by default marked
  search      broadcast a search and list the modules that answer
  set-ip      give a module a new ID, IP address, mask or gateway
  update      update the firmware of one or more modules at once
  serve       run only the TFTP server for the firmware files
  page        print or open a module's setup page address

`zdv SUBCOMMAND --help` describes each. Data goes to standard output,
messages and progress to standard error. A TARGET is a module's MAC or IPv4
address; one that two modules answer as is refused and nothing is sent.
"--" ends the options: what follows is taken as targets, even with a dash.

exit status:
  0    success
  1    update failed: a target did not fetch "device_OK", or the report could
       not be written at the end
  2    usage: an unknown option, a missing or malformed argument, a report
       path that cannot take a report
  3    no module found: none answered, none or more than one with that MAC or
       IP address
  4    network error: no such adapter, a port in use or not allowed, a failed send
  5    firmware missing: the folder, "Firmware.img" or "device_OK", or a file
       the folder's SHA256SUMS does not vouch for
  6    set-ip not verified: the module did not answer with its new settings
       from its old or its new address
  130  cancelled with Ctrl+C, SIGTERM or SIGHUP
)";
}

std::string subcommandHelp(const std::string& subcommand)
{
    static const std::string kAdapterOption = "  --adapter A        the adapter to use, by name or IPv4 address\n"
                                              "                     (default: the first adapter that is up with an\n"
                                              "                     IPv4 address)\n";
    static const std::map<std::string, std::string> kTexts = {
        {"adapters", "usage: zdv adapters [--json]\n\n"
                     "Lists the host's adapters with an IPv4 address; \"*\" marks the one used\n"
                     "without --adapter.\n\n"
                     "  --json             one JSON object per adapter: name, addresses, default\n"},
        {"search", "usage: zdv search [--adapter A] [--wait SECONDS] [--format table|json|csv]\n\n"
                   "Broadcasts the search and lists the modules that answered within the wait,\n"
                   "one row per distinct reply, sorted by device ID.\n\n" +
                       kAdapterOption +
                       "  --wait SECONDS     how long to collect replies (default 2)\n"
                       "  --format F         table (default), json or csv\n\n"
                       "Exit status 3 when no module answered.\n"},
        {"set-ip", "usage: zdv set-ip MAC [--ip A] [--mask M] [--gateway G] [--id ID] [--adapter A]\n"
                   "                  [--wait SECONDS] [--no-verify]\n\n"
                   "Searches, then sends the IP setup command to the module with that MAC\n"
                   "address; what is not given keeps the module's current value. Then searches\n"
                   "again until the module answers with its new settings, from its old address\n"
                   "or its new one.\n\n" +
                       kAdapterOption +
                       "  --wait SECONDS     search wait before the command (default 2), and\n"
                       "                     five times it for the check after it\n"
                       "  --no-verify        send the command and do not check\n"},
        {"update", "usage: zdv update TARGET... --firmware DIR [--adapter A] [--report FILE]\n"
                   "                  [--format text|json] [--wait SECONDS] [--timeout SECONDS]\n"
                   "                  [--verbose]\n\n"
                   "Updates the modules named by MAC or IP address (as a search finds them) at\n"
                   "once: one update command each, one TFTP server for all, told apart by\n"
                   "address. Progress goes to standard error: a live bar on a terminal, else\n"
                   "one line per event. Ctrl+C, SIGTERM or SIGHUP cancels: the server closes,\n"
                   "the report says \"cancelled\". A target whose MAC address another module\n"
                   "shares is refused: its command would reach both. Targets read from\n"
                   "elsewhere go after \"--\". A SHA256SUMS in the folder (as sha256sum writes\n"
                   "it) must list every firmware file there with its digest, else nothing is\n"
                   "sent.\n\n" +
                       kAdapterOption +
                       "  --firmware DIR     the folder with Firmware.img, device_OK and the others\n"
                       "  --report FILE      write the JSON report there: per module every file\n"
                       "                     served with its SHA-256 and whether its last block\n"
                       "                     was acknowledged, the stages, the times; a path that\n"
                       "                     cannot take it is refused before anything is sent\n"
                       "  --format F         the summary on standard output: text (default) or json\n"
                       "                     (the report)\n"
                       "  --wait SECONDS     search wait before the commands (default 2)\n"
                       "  --timeout SECONDS  how long a module may stay silent, beyond a stage's\n"
                       "                     flashing time, before it counts as failed (default 120)\n"
                       "  --verbose          say on standard error why a request was refused, a\n"
                       "                     datagram dropped, a module found silent\n\n"
                       "Exit status 0 only when every target fetched \"device_OK\" and the report\n"
                       "was written.\n"},
        {"serve", "usage: zdv serve --firmware DIR [--adapter A] [--verbose]\n\n"
                  "Runs only the TFTP server for the six firmware file names until Ctrl+C\n"
                  "(exit status 130), with one line per transfer on standard output.\n\n" +
                      kAdapterOption +
                      "  --firmware DIR     the folder the files are served from\n"
                      "  --verbose          say on standard error why a request was refused or a\n"
                      "                     datagram dropped\n"},
        {"page", "usage: zdv page TARGET [--open] [--adapter A] [--wait SECONDS]\n\n"
                 "Searches and prints the setup page address of the module with that MAC or\n"
                 "IP address; --open opens it with xdg-open. A module whose IP address\n"
                 "another module shares is refused: the address would show either page.\n\n" +
                     kAdapterOption + "  --wait SECONDS     search wait (default 2)\n"},
    };
    const auto found = kTexts.find(subcommand);
    return found == kTexts.end() ? std::string() : found->second;
}

} // namespace cli
