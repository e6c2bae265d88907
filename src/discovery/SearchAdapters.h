#pragma once

#include "discovery/Answer.h"
#include "transport/HostAdapters.h"

#include <optional>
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

// "eth0 (10.99.0.1)", or the address alone for an adapter without a name.
std::string adapterName(const SearchAdapter& adapter);

// One update run serves from one host address, and a module fetches from the
// address its command names: the modules of one run must have answered on one
// adapter. The first two adapters among the modules' when they are several.
struct AdapterSplit {
    SearchAdapter first;
    SearchAdapter other;
};
std::optional<AdapterSplit> adapterSplit(const std::vector<Answer>& modules);

// "All adapters": what the window's choice and zdv's --adapter call a search on every adapter.
inline constexpr const char* kAllAdapters = "all";

} // namespace discovery
