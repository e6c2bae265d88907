/*
 * Builds the adapter list from one getifaddrs snapshot in two passes, link entries first and IPv4
 * addresses second, and answers questions about that list. The lookups return pointers into the
 * caller's vector, which stay valid only while it lives and is not changed.
 */
#include "transport/HostAdapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>

namespace transport
{

namespace
{
std::string dotted(const sockaddr* address)
{
    // Zero-filled, so a failed conversion gives an empty string.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    return text;
}
} // namespace

std::optional<std::vector<HostAdapter>> listHostAdapters()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<HostAdapter> adapters;
    // Searches the vector as it stands at each call; a later push_back may invalidate the iterator
    // it returned.
    auto adapterNamed = [&](const std::string& name) {
        return std::find_if(adapters.begin(), adapters.end(), [&](const HostAdapter& a) { return a.name == name; });
    };
    // The link entries come first, in interface order; the address entries follow.
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        if (adapterNamed(entry->ifa_name) == adapters.end())
            adapters.push_back({.name = entry->ifa_name,
                                .ipv4 = {},
                                .up = (entry->ifa_flags & IFF_UP) != 0,
                                .netmasks = {},
                                .index = static_cast<int>(::if_nametoindex(entry->ifa_name)),
                                .running = (entry->ifa_flags & IFF_RUNNING) != 0});
    }
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        std::string name = entry->ifa_name;
        name = name.substr(0, name.find(':')); // an address label "eth0:1" belongs to eth0
        const auto adapter = adapterNamed(name);
        // Loopback addresses end here, since the first pass made no adapter for them.
        if (adapter == adapters.end())
            continue;
        adapter->ipv4.push_back(dotted(entry->ifa_addr));
        // An absent netmask still takes a place, because adapterNetmask() pairs the two vectors by
        // position.
        adapter->netmasks.push_back(entry->ifa_netmask ? dotted(entry->ifa_netmask) : std::string());
    }
    ::freeifaddrs(list);
    return adapters;
}

const HostAdapter* defaultHostAdapter(const std::vector<HostAdapter>& adapters)
{
    const auto usable =
        std::find_if(adapters.begin(), adapters.end(), [](const HostAdapter& a) { return a.up && !a.ipv4.empty(); });
    if (usable != adapters.end())
        return &*usable;
    return adapters.empty() ? nullptr : &adapters.front();
}

const HostAdapter* findHostAdapter(const std::vector<HostAdapter>& adapters, const std::string& nameOrAddress)
{
    // Names are tried on all adapters before addresses, so a name wins over an equal address text
    // of an earlier adapter.
    for (const HostAdapter& adapter : adapters)
        if (adapter.name == nameOrAddress)
            return &adapter;
    for (const HostAdapter& adapter : adapters)
        if (std::find(adapter.ipv4.begin(), adapter.ipv4.end(), nameOrAddress) != adapter.ipv4.end())
            return &adapter;
    return nullptr;
}

std::string adapterNetmask(const HostAdapter& adapter, const std::string& address)
{
    const auto found = std::find(adapter.ipv4.begin(), adapter.ipv4.end(), address);
    // An address not found gives the size of ipv4: with two addresses and two netmasks the place
    // is 2, which is out of range and yields the empty string.
    const auto place = static_cast<std::size_t>(found - adapter.ipv4.begin());
    return place < adapter.netmasks.size() ? adapter.netmasks[place] : std::string();
}

std::string adapterAddress(const HostAdapter& adapter)
{
    return adapter.ipv4.empty() ? "0.0.0.0" : adapter.ipv4.back();
}

std::string requestedAdapterAddress(const HostAdapter& adapter, const std::string& nameOrAddress)
{
    // Anything but the adapter's name is returned as it came, unchecked; the caller must have
    // matched it with findHostAdapter().
    return adapter.name == nameOrAddress ? adapterAddress(adapter) : nameOrAddress;
}

} // namespace transport
