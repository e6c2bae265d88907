/*
 * Changes the address settings or the ID of one module, named by its MAC address, and checks that
 * the change took hold. The new values are checked before the first search, so a bad one sends
 * nothing. That search finds the module, the command goes out to it, and a second search looks for
 * an answer that confirms the new settings.
 */
#include "cli/AdapterPick.h"
#include "cli/Arguments.h"
#include "cli/ExitCode.h"
#include "cli/ModuleSearch.h"
#include "cli/Serving.h"
#include "cli/Subcommands.h"
#include "cli/TargetLookup.h"
#include "discovery/AddressSequence.h"
#include "discovery/AnswerFormats.h"
#include "protocol/Commands.h"
#include "protocol/DottedAddress.h"
#include "protocol/ModuleSettings.h"
#include "protocol/ShownText.h"

#include <cstdio>

namespace cli
{

namespace
{
// The value of an option that must pass a check; a usage error names what is wrong.
std::optional<std::string> checked(const Arguments& arguments, const std::string& name, bool (*valid)(std::string_view),
                                   const std::string& what)
{
    // An option not given passes unchecked as an empty optional, which later means to keep the
    // module's value.
    const auto value = arguments.value(name);
    if (value && !valid(*value))
        throw CliError(ExitCode::Usage, name + " \"" + protocol::shownUtf8(*value) + "\" is not " + what);
    return value;
}
} // namespace

int runSetIp(const Arguments& arguments)
{
    const std::string mac = arguments.operands().front();
    // The digits serve only as a test; the lookup takes the text as given. An IPv4 address, which
    // the lookup itself would accept as a target, is refused here.
    const auto digits = protocol::macDigits(mac);
    if (!digits)
        throw CliError(ExitCode::Usage, "\"" + protocol::shownUtf8(mac) + "\" is not a MAC address");
    const auto ip = checked(arguments, "--ip", protocol::isDottedIPv4, "an IPv4 address");
    const auto mask = checked(arguments, "--mask", protocol::isSubnetMask, "a subnet mask");
    const auto gateway = checked(arguments, "--gateway", protocol::isDottedIPv4, "an IPv4 address");
    const auto id =
        checked(arguments, "--id", protocol::isDeviceId, "a device ID (1 to 20 characters, no control character)");
    if (!ip && !mask && !gateway && !id)
        throw CliError(ExitCode::Usage, "nothing to set: give --ip, --mask, --gateway or --id");
    const double wait = arguments.seconds("--wait");

    ModuleSearch search(searchAdapters(arguments.value("--adapter")), debugSink(arguments.has("--verbose")));
    // Fractions of a millisecond are cut off. With --wait 1.5 the first search gets 1500 ms and
    // the one after the command up to 7500 ms.
    const auto waitTime = std::chrono::milliseconds(static_cast<long>(wait * 1000));
    // A copy: the next search empties the list.
    const discovery::Answer module = requireTarget(search.search(waitTime), mac, discovery::TargetKey::Mac);
    // What is not given keeps the module's current value, as the window's dialog fills itself from the row.
    const protocol::DeviceRow& before = module.row;
    // Values go by position: ID, IP, mask, gateway, MAC. With --ip alone, the other four come from
    // the row, and the MAC does so in every case.
    const protocol::IpSetupTexts texts = {id.value_or(before.caption), ip.value_or(before.ip),
                                          mask.value_or(before.mask), gateway.value_or(before.gateway), before.mac};
    search.send(module, protocol::buildIpSetupCommand(texts), "IP setup command");
    std::fprintf(stderr, "zdv: IP setup command sent to %s\n", protocol::shownUtf8(before.mac).c_str());
    // Status 0 then says only that the command was sent.
    if (arguments.has("--no-verify"))
        return 0;

    const auto verifies = [&](const discovery::Answer& answer) { return discovery::confirms(answer, module, texts); };
    const Answers& answers = search.searchUntil(
        [&](const Answers& found) { return std::any_of(found.begin(), found.end(), verifies); }, waitTime * 5);
    // The search returns its list whether an answer confirmed or the time ran out, so the same
    // test is applied again to tell which.
    const auto answered = std::find_if(answers.begin(), answers.end(), verifies);
    if (answered != answers.end()) {
        std::fputs(discovery::searchTable({*answered}).c_str(), stdout);
        return 0;
    }
    // An answer may show the new settings and still not confirm them. It does not count as success
    // and only changes the wording of the error.
    const auto elsewhere = std::find_if(answers.begin(), answers.end(), [&](const discovery::Answer& answer) {
        return discovery::showsSettings(answer, texts);
    });
    throw CliError(ExitCode::NotVerified,
                   "module " + protocol::shownUtf8(before.mac) + " did not answer with its new settings" +
                       (elsewhere == answers.end() ? "; search again to see it"
                                                   : "; a reply with them came from " + elsewhere->sender +
                                                         ", neither its old address nor its new one"));
}

} // namespace cli
