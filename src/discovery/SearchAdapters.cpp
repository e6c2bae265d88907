/*
 * Builds the SearchAdapter records a search runs on from the host's adapter list, and tells
 * whether a set of answers came in on more than one adapter. Both builders go through
 * searchAdapter(), which pairs the chosen address with its netmask.
 */
#include "discovery/SearchAdapters.h"

#include <algorithm>

namespace discovery
{

namespace
{
SearchAdapter searchAdapter(const transport::HostAdapter& adapter, const std::string& address)
{
    return {.name = adapter.name,
            .hostAddress = address,
            .netmask = transport::adapterNetmask(adapter, address),
            .index = adapter.index};
}
} // namespace

SearchAdapter adapterAt(const std::vector<transport::HostAdapter>& adapters, const std::string& hostAddress)
{
    for (const transport::HostAdapter& adapter : adapters)
        if (std::find(adapter.ipv4.begin(), adapter.ipv4.end(), hostAddress) != adapter.ipv4.end())
            return searchAdapter(adapter, hostAddress);
    // Only the address is filled in; with no name, adapterName() shows the address alone.
    SearchAdapter unnamed;
    unnamed.hostAddress = hostAddress;
    return unnamed;
}

std::vector<SearchAdapter> everyAdapter(const std::vector<transport::HostAdapter>& adapters)
{
    std::vector<SearchAdapter> usable;
    for (const transport::HostAdapter& adapter : adapters)
        if (adapter.up && adapter.running && !adapter.ipv4.empty())
            usable.push_back(searchAdapter(adapter, transport::adapterAddress(adapter)));
    return usable;
}

std::string adapterName(const SearchAdapter& adapter)
{
    return adapter.name.empty() ? adapter.hostAddress : adapter.name + " (" + adapter.hostAddress + ")";
}

std::optional<AdapterSplit> adapterSplit(const std::vector<Answer>& modules)
{
    for (const Answer& module : modules)
        if (module.adapter.hostAddress != modules.front().adapter.hostAddress)
            return AdapterSplit{.first = modules.front().adapter, .other = module.adapter};
    return std::nullopt;
}

} // namespace discovery
