#pragma once

#include <string>

namespace modsim
{

// Moves the calling thread (only it) into the named network namespace, as made
// by `ip netns add` (/var/run/netns/NAME). Sockets the thread opens afterwards
// live there. Throws std::runtime_error on failure.
void enterNetworkNamespace(const std::string& name);

} // namespace modsim
