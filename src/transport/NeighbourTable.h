#pragma once

#include <optional>
#include <string>

namespace transport
{

// Makes the host forget a neighbour's hardware address (its ARP entry) on the
// adapter that holds adapterAddress, so the next packet to the neighbour asks for
// its address afresh. Speaks netlink to the kernel directly; needs
// CAP_NET_ADMIN. False when the entry could not be removed (no such entry or
// adapter, no right to do so); nothing else happens then.
bool forgetNeighbour(const std::string& neighbourAddress, const std::string& adapterAddress);

// The interface index of the adapter that holds address, or 0 when none does.
unsigned adapterIndexOf(const std::string& address);

// The hardware address the host's neighbour table holds for neighbourAddress on
// the adapter of that index (adapterIndexOf: found once, as a lookup may be made
// for every request a server takes), as 12 lower-case hex digits (the form of
// protocol::macDigits). Nullopt when there is no such entry or adapter, or the
// entry holds no usable address (still being resolved, failed, or one without a
// hardware address). Reading the table needs no privilege.
std::optional<std::string> neighbourHardwareAddress(const std::string& neighbourAddress, unsigned adapterIndex);

} // namespace transport
