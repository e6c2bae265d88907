/*
 * Chooses the host adapters that a command works through and reports each failure as a CliError
 * with the NetworkFailure code. Both pickAdapter and searchAdapters read the adapters and leave a
 * single choice to pickFrom. It takes the list as an argument, so a search picks and looks up its
 * adapter in one and the same reading.
 */
#include "cli/AdapterPick.h"

#include "cli/ExitCode.h"
#include "discovery/SearchAdapters.h"

namespace cli
{

std::vector<transport::HostAdapter> readAdapters()
{
    auto adapters = transport::listHostAdapters();
    if (!adapters)
        throw CliError(ExitCode::NetworkFailure, "cannot read the host's network adapters");
    return *adapters;
}

std::string adapterList(const std::vector<transport::HostAdapter>& adapters)
{
    std::string list;
    for (const transport::HostAdapter& adapter : adapters)
        if (!adapter.ipv4.empty())
            list += (list.empty() ? "" : ", ") + adapter.name + " " + transport::adapterAddress(adapter);
    return list.empty() ? "none" : list;
}

namespace
{
PickedAdapter pickFrom(const std::vector<transport::HostAdapter>& adapters, const std::optional<std::string>& requested)
{
    if (requested) {
        const transport::HostAdapter* adapter = transport::findHostAdapter(adapters, *requested);
        // An adapter that exists but has no IPv4 address is refused like an unknown one, since
        // there is no address to return.
        if (!adapter || adapter->ipv4.empty())
            throw CliError(ExitCode::NetworkFailure,
                           "no adapter \"" + *requested +
                               "\" with an IPv4 address; the adapters are: " + adapterList(adapters));
        // The request is passed along because it may be one of the adapter's addresses and not its
        // name.
        return {adapter->name, transport::requestedAdapterAddress(*adapter, *requested)};
    }
    const transport::HostAdapter* adapter = transport::defaultHostAdapter(adapters);
    if (!adapter || adapter->ipv4.empty())
        throw CliError(ExitCode::NetworkFailure,
                       "no network adapter is up with an IPv4 address; pick one with --adapter: " +
                           adapterList(adapters));
    return {adapter->name, transport::adapterAddress(*adapter)};
}
} // namespace

PickedAdapter pickAdapter(const std::optional<std::string>& requested)
{
    return pickFrom(readAdapters(), requested);
}

std::vector<discovery::SearchAdapter> searchAdapters(const std::optional<std::string>& requested)
{
    const std::vector<transport::HostAdapter> adapters = readAdapters();
    // An optional without a value is unequal to any string, so a search with no request also takes
    // this way and uses the default adapter.
    if (requested != discovery::kAllAdapters)
        return {discovery::adapterAt(adapters, pickFrom(adapters, requested).address)};
    std::vector<discovery::SearchAdapter> every = discovery::everyAdapter(adapters);
    if (every.empty())
        throw CliError(ExitCode::NetworkFailure,
                       "no network adapter is up with an IPv4 address: " + adapterList(adapters));
    return every;
}

} // namespace cli
