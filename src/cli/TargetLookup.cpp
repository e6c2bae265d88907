#include "cli/TargetLookup.h"

#include "cli/ExitCode.h"
#include "protocol/ShownText.h"

namespace cli
{

void checkTargetText(const std::string& target)
{
    if (!discovery::isTargetText(target))
        throw CliError(ExitCode::Usage,
                       "\"" + protocol::shownUtf8(target) + "\" is neither a MAC address nor an IPv4 address");
}

const discovery::Answer& requireTarget(const Answers& answers, const std::string& target, discovery::TargetKey key)
{
    checkTargetText(target);
    const discovery::TargetCheck named = discovery::findTarget(answers, target);
    if (!named.alone())
        throw CliError(ExitCode::NoModule, named.problem());
    // Named by one key and reached by the other: that one must be its alone too.
    const discovery::TargetCheck reached =
        named.key == key ? named : discovery::checkTarget(answers, *named.module, key);
    if (!reached.alone())
        throw CliError(ExitCode::NoModule, reached.problem());
    return *named.module;
}

} // namespace cli
