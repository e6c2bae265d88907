#pragma once

#include <string>

namespace transport
{

// Makes the host forget a neighbour's hardware address (its ARP entry) on the
// adapter that holds adapterAddress, so the next packet to the neighbour asks for
// its address afresh. Speaks netlink to the kernel directly; needs
// CAP_NET_ADMIN. False when the entry could not be removed (no such entry or
// adapter, no right to do so); nothing else happens then.
bool forgetNeighbour(const std::string& neighbourAddress, const std::string& adapterAddress);

} // namespace transport
