#pragma once

#include <string>
#include <vector>

// The broadcast addresses on which datagrams for a socket bound to the unicast
// address `address` arrive: the limited broadcast and the directed broadcast of
// the interface that holds the address. Empty for the any-address, which gets
// broadcasts by itself.
std::vector<std::string> broadcastAddressesFor(const std::string& address);
