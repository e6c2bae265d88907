/*
 * Derives the conflicts that one answer's own addresses show, and turns conflict flags into key
 * names. ownConflicts() leaves the two shared flags alone, since they depend on other answers and
 * AnswerList sets them.
 */
#include "discovery/Conflicts.h"

#include "protocol/DottedAddress.h"

namespace discovery
{

namespace
{
bool sameSubnet(std::uint32_t a, std::uint32_t b, std::uint32_t mask)
{
    return (a & mask) == (b & mask);
}
} // namespace

Conflicts ownConflicts(const protocol::DeviceRow& row, const SearchAdapter& adapter)
{
    Conflicts conflicts;
    const auto ip = protocol::dottedIPv4Value(row.ip);
    if (!ip)
        return conflicts;
    const auto host = protocol::dottedIPv4Value(adapter.hostAddress);
    const auto hostMask = protocol::dottedIPv4Value(adapter.netmask);
    conflicts.outsideSubnet = host && hostMask && !sameSubnet(*ip, *host, *hostMask);
    const auto mask = protocol::dottedIPv4Value(row.mask);
    const auto gateway = protocol::dottedIPv4Value(row.gateway);
    // 0.0.0.0 is no gateway at all.
    conflicts.gatewayOutside = mask && gateway && *gateway != 0 && !sameSubnet(*ip, *gateway, *mask);
    return conflicts;
}

std::vector<std::string> conflictKeys(const Conflicts& conflicts)
{
    std::vector<std::string> keys;
    if (conflicts.sharedIp)
        keys.emplace_back("shared-ip");
    if (conflicts.sharedMac)
        keys.emplace_back("shared-mac");
    if (conflicts.outsideSubnet)
        keys.emplace_back("outside-subnet");
    if (conflicts.gatewayOutside)
        keys.emplace_back("gateway-outside-subnet");
    return keys;
}

} // namespace discovery
