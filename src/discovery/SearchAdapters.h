#pragma once

#include "discovery/Answer.h"
#include "transport/HostAdapters.h"

#include <string>
#include <vector>

namespace discovery
{

// The adapter to search at one host address: the one that holds it, with its
// netmask and index; an address no adapter holds (loopback) searches unnamed.
SearchAdapter adapterAt(const std::vector<transport::HostAdapter>& adapters, const std::string& hostAddress);

// Every adapter a search can go out on: up with a link, with an IPv4 address (its
// last), in the system's order.
std::vector<SearchAdapter> everyAdapter(const std::vector<transport::HostAdapter>& adapters);

// "All adapters": what the window's choice and zdv's --adapter call a search on every adapter.
inline constexpr const char* kAllAdapters = "all";

} // namespace discovery
