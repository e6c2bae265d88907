#pragma once

#include "discovery/Answer.h"
#include "transport/HostAdapters.h"

#include <optional>
#include <string>
#include <vector>

namespace cli
{

// The adapter the modules are reached through: the one named by --adapter (by
// name or by one of its IPv4 addresses), else the window's default, the last
// IPv4 address of the first adapter that is up and has one.
struct PickedAdapter {
    std::string name;
    std::string address;
};

// Throws CliError (NetworkFailure) for an adapter that is not there, naming
// those that are, and when no adapter is up with an IPv4 address.
PickedAdapter pickAdapter(const std::optional<std::string>& requested);

// The adapters a search goes out on: the one pickAdapter picks, or with "all"
// (discovery::kAllAdapters) every adapter that is up with an IPv4 address.
std::vector<discovery::SearchAdapter> searchAdapters(const std::optional<std::string>& requested);

// The host's adapters, or a CliError when the system does not list them.
std::vector<transport::HostAdapter> readAdapters();

// "eth0 10.0.0.1, eth1 192.168.1.5", or "none".
std::string adapterList(const std::vector<transport::HostAdapter>& adapters);

} // namespace cli
