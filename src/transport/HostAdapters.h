#pragma once

#include <optional>
#include <string>
#include <vector>

namespace transport
{

// The host's network adapters as the operating system lists them, loopback left out.
struct HostAdapter {
    std::string name;
    std::vector<std::string> ipv4;     // dotted addresses, in the system's order
    bool up = false;                   // administratively up
    std::vector<std::string> netmasks; // dotted, one for each address of ipv4
    int index = 0;                     // the system's interface index
    bool running = false;              // up with a carrier: a cable in, a link there
};

// The netmask of one of an adapter's addresses; empty when it has not that address.
std::string adapterNetmask(const HostAdapter& adapter, const std::string& address);

// Reads the adapter list; nullopt when it cannot be read.
std::optional<std::vector<HostAdapter>> listHostAdapters();

// The adapter used when none is chosen: the first one that is up and has an IPv4
// address, so that a search can leave through it; the first adapter when none
// is; null when there is no adapter.
const HostAdapter* defaultHostAdapter(const std::vector<HostAdapter>& adapters);

// The adapter named so, or else the one that has that IPv4 address; null when none.
const HostAdapter* findHostAdapter(const std::vector<HostAdapter>& adapters, const std::string& nameOrAddress);

// The address an adapter is reached at: its last IPv4 address, "0.0.0.0" when it has none.
std::string adapterAddress(const HostAdapter& adapter);

// The address to use for an adapter found by findHostAdapter: the address asked
// for when it was one of the adapter's addresses, else adapterAddress.
std::string requestedAdapterAddress(const HostAdapter& adapter, const std::string& nameOrAddress);

} // namespace transport
