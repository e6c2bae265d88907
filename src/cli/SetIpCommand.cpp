#include "cli/AdapterPick.h"
#include "protocol/ModuleSettings.h"
#include "cli/Arguments.h"
#include "cli/ExitCode.h"
#include "cli/ModuleSearch.h"
#include "cli/SearchOutput.h"
#include "cli/Subcommands.h"
#include "cli/TargetLookup.h"
#include "protocol/Commands.h"
#include "protocol/DottedAddress.h"

#include <cstdio>

namespace cli
{

namespace
{
// The value of an option that must pass a check; a usage error names what is wrong.
std::optional<std::string> checked(const Arguments& arguments, const std::string& name, bool (*valid)(std::string_view),
                                   const std::string& what)
{
    const auto value = arguments.value(name);
    if (value && !valid(*value))
        throw CliError(ExitCode::Usage, name + " \"" + printable(*value) + "\" is not " + what);
    return value;
}

bool answersWith(const protocol::DeviceRow& row, const std::string& macDigitsWanted,
                 const protocol::IpSetupTexts& texts)
{
    // A full 20-byte ID runs on into the address in its caption: only its field is compared.
    const auto field = [](const std::string& text) { return text.substr(0, protocol::kReplyFieldSize); };
    return protocol::macDigits(row.mac) == macDigitsWanted && row.ip == texts.ip && row.mask == texts.mask &&
           row.gateway == texts.gateway && field(row.caption) == field(texts.id);
}
} // namespace

int runSetIp(const std::vector<std::string>& args)
{
    const Arguments arguments(args, {{"--ip", true},
                                     {"--mask", true},
                                     {"--gateway", true},
                                     {"--id", true},
                                     {"--adapter", true},
                                     {"--wait", true},
                                     {"--no-verify", false}});
    if (arguments.positionals().size() != 1)
        throw CliError(ExitCode::Usage, "set-ip takes one MAC address");
    const std::string mac = arguments.positionals().front();
    const auto digits = protocol::macDigits(mac);
    if (!digits)
        throw CliError(ExitCode::Usage, "\"" + printable(mac) + "\" is not a MAC address");
    const auto ip = checked(arguments, "--ip", protocol::isDottedIPv4, "an IPv4 address");
    const auto mask = checked(arguments, "--mask", protocol::isSubnetMask, "a subnet mask");
    const auto gateway = checked(arguments, "--gateway", protocol::isDottedIPv4, "an IPv4 address");
    const auto id = checked(arguments, "--id", protocol::isDeviceId, "a device ID (1 to 20 characters, no control character)");
    if (!ip && !mask && !gateway && !id)
        throw CliError(ExitCode::Usage, "nothing to set: give --ip, --mask, --gateway or --id");
    const double wait = arguments.seconds("--wait", 2, 3600);

    ModuleSearch search(pickAdapter(arguments.value("--adapter")).address);
    const auto waitTime = std::chrono::milliseconds(static_cast<long>(wait * 1000));
    const protocol::DeviceRow module = findTarget(search.search(waitTime), mac);
    // What is not given keeps the module's current value, as the window's dialog fills itself from the row.
    const protocol::IpSetupTexts texts = {id.value_or(module.caption), ip.value_or(module.ip),
                                          mask.value_or(module.mask), gateway.value_or(module.gateway), module.mac};
    try {
        search.link().broadcast(protocol::buildIpSetupCommand(texts));
    } catch (const std::exception& failure) {
        throw CliError(ExitCode::NetworkFailure, std::string("cannot send the IP setup command: ") + failure.what());
    }
    std::fprintf(stderr, "zdv: IP setup command sent to %s\n", printable(module.mac).c_str());
    if (arguments.has("--no-verify"))
        return 0;

    const auto rows = search.searchUntil(
        [&](const ModuleSearch::Rows& found) {
            return std::any_of(found.begin(), found.end(),
                               [&](const protocol::DeviceRow& row) { return answersWith(row, *digits, texts); });
        },
        waitTime * 5);
    const auto answered = std::find_if(
        rows.begin(), rows.end(), [&](const protocol::DeviceRow& row) { return answersWith(row, *digits, texts); });
    if (answered == rows.end())
        throw CliError(ExitCode::NotVerified, "module " + printable(module.mac) +
                                                  " did not answer with its new settings; search again to see it");
    std::fputs(searchTable({*answered}).c_str(), stdout);
    return 0;
}

} // namespace cli
