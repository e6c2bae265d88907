#pragma once

#include <optional>
#include <string>
#include <vector>

// The host's network adapters as the operating system lists them, loopback left out.
struct HostAdapter {
    std::string name;
    std::vector<std::string> ipv4; // dotted addresses, in the system's order
};

// Reads the adapter list; nullopt when it cannot be read.
std::optional<std::vector<HostAdapter>> listHostAdapters();

// The host address: the last IPv4 address of the first adapter; "0.0.0.0" when
// that adapter has none; empty when there is no adapter.
std::string firstAdapterAddress(const std::vector<HostAdapter>& adapters);
