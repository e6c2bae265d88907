#pragma once

#include "transport/UdpSocket.h"

#include <netinet/in.h>

namespace transport
{

// Which datagrams a socket on every address keeps for a binding on one unicast
// address: those sent to that address, and the broadcasts (limited, or directed
// to the adapter's subnet) that came in by the adapter holding it. Linux hands
// broadcasts only to sockets bound to a broadcast address or to every address;
// listening on every address with this filter gets them all through one socket,
// so in one order of arrival.
class DestinationFilter
{
  public:
    // Looks the address up among the host's adapters. An address no adapter
    // holds keeps only what is sent to it.
    explicit DestinationFilter(in_addr address);

    // Needs the arrival fields (UdpSocket::reportArrival).
    bool keeps(const Datagram& datagram) const;

  private:
    in_addr_t m_address;
    int m_interfaceIndex = 0;          // 0: no adapter holds the address
    in_addr_t m_directedBroadcast = 0; // 0: the adapter has none
};

} // namespace transport
