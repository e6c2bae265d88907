#pragma once

#include "protocol/DiscoveryReply.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace discovery
{

// An adapter a search goes out on: commands to the modules that answer there
// leave from its address, and their addresses are checked against its subnet.
struct SearchAdapter {
    std::string name;        // empty for an address no adapter holds (a test's loopback)
    std::string hostAddress; // the host's dotted address on it
    std::string netmask;     // dotted; empty when unknown
    int index = 0;           // the system's interface index; 0 when unknown
    // Answers a search lists from this adapter at most: a search on several shares
    // its limit among them, so that a flood on one leaves room for the others.
    std::size_t answerLimit = std::numeric_limits<std::size_t>::max();
};

// What is wrong with an answer among the others of its search. Shown, never
// hidden: a conflicting module is listed like any other.
struct Conflicts {
    bool sharedIp = false;       // another answer gives the same IP address
    bool sharedMac = false;      // another answer gives the same MAC address
    bool outsideSubnet = false;  // its IP address is outside its adapter's subnet
    bool gatewayOutside = false; // its gateway is outside its own subnet
    bool any() const { return sharedIp || sharedMac || outsideSubnet || gatewayOutside; }
    bool operator==(const Conflicts&) const = default;
};

// One module's answer to a search: its texts, where it came from, and the adapter
// it came in on. Two answers are one when their texts and sender are: two
// modules that answer alike are two, and one module heard on two adapters is one.
struct Answer {
    protocol::DeviceRow row{};
    std::string sender{}; // the dotted address the reply came from
    SearchAdapter adapter{};
    Conflicts conflicts{};    // among the answers listed with it
    std::uint64_t serial = 0; // its place in the order of arrival, unique in its list

    bool sameModule(const Answer& other) const { return row == other.row && sender == other.sender; }
};

// The debug channel: a line for each datagram or reply turned away, and why.
using DebugSink = std::function<void(std::string_view line)>;

} // namespace discovery
