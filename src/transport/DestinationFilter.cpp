/*
 * Resolves the bound address once, in the constructor, to an interface index and a directed
 * broadcast, so that keeps() only compares numbers for each datagram. Later changes to the
 * adapters are not noticed.
 */
#include "transport/DestinationFilter.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <string>

namespace transport
{

DestinationFilter::DestinationFilter(in_addr address) : m_address(address.s_addr)
{
    ifaddrs* list = nullptr;
    // Both other fields stay 0 then, and keeps() accepts only the exact address.
    if (::getifaddrs(&list) != 0)
        return;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr != m_address)
            continue;
        // An address label ("eth0:1") names its adapter before the colon.
        const std::string label = entry->ifa_name;
        m_interfaceIndex = static_cast<int>(::if_nametoindex(label.substr(0, label.find(':')).c_str()));
        if ((entry->ifa_flags & IFF_BROADCAST) && entry->ifa_broadaddr)
            m_directedBroadcast = reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr;
        break;
    }
    ::freeifaddrs(list);
}

bool DestinationFilter::keeps(const Datagram& datagram) const
{
    const in_addr_t to = datagram.destination.s_addr;
    if (to == m_address)
        return true;
    // The test against 0 stops an unset directed broadcast from matching a datagram whose
    // destination is 0.
    const bool broadcast = to == htonl(INADDR_BROADCAST) || (m_directedBroadcast != 0 && to == m_directedBroadcast);
    return broadcast && m_interfaceIndex != 0 && datagram.interfaceIndex == m_interfaceIndex;
}

} // namespace transport
