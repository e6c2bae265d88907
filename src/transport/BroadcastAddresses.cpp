/*
 * Starts from the limited broadcast and adds the directed broadcast of each interface entry that
 * carries the given address; text that is no IPv4 address yields an empty list.
 */
#include "BroadcastAddresses.h"

#include "UdpSocket.h"

#include <ifaddrs.h>
#include <net/if.h>

std::vector<std::string> broadcastAddressesFor(const std::string& address)
{
    const auto ip = parseIPv4(address);
    if (!ip || ip->s_addr == htonl(INADDR_ANY) || ip->s_addr == htonl(INADDR_BROADCAST))
        return {};
    std::vector<std::string> result{"255.255.255.255"};
    ifaddrs* list = nullptr;
    // Without the interface list the limited broadcast is still a usable answer.
    if (::getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_BROADCAST) ||
            !entry->ifa_broadaddr)
            continue;
        const auto* own = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (own->sin_addr.s_addr != ip->s_addr)
            continue;
        const std::string directed = formatIPv4(reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr);
        // An interface may have either of these set as its broadcast address; adding it would
        // repeat an address.
        if (directed != "255.255.255.255" && directed != address)
            result.push_back(directed);
    }
    ::freeifaddrs(list);
    return result;
}
