#pragma once

#include <string>

namespace modsim
{

// Moves the calling thread (only it) into the named network namespace, as made
// by `ip netns add` (/var/run/netns/NAME). Sockets the thread opens afterwards
// live there. Throws std::runtime_error on failure.
void enterNetworkNamespace(const std::string& name);

// The hardware address of an adapter of the calling thread's namespace, as a
// module's reply writes it ("00-1A-2B-00-00-01"). Throws std::runtime_error when
// there is no such adapter.
std::string adapterMac(const std::string& adapter);

} // namespace modsim
