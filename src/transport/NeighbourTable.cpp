#include "transport/NeighbourTable.h"

#include "transport/HostAdapters.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace transport
{

namespace
{
// The interface index of the adapter that holds address, or 0.
unsigned adapterIndex(const std::string& address)
{
    const auto adapters = listHostAdapters();
    if (!adapters)
        return 0;
    for (const HostAdapter& adapter : *adapters)
        if (std::find(adapter.ipv4.begin(), adapter.ipv4.end(), address) != adapter.ipv4.end())
            return ::if_nametoindex(adapter.name.c_str());
    return 0;
}

struct DeleteRequest {
    nlmsghdr header;
    ndmsg neighbour;
    rtattr destinationHeader;
    in_addr destination;
};

// Sends the request and reads the kernel's acknowledgement: true when it reports no error.
bool sendAndAcknowledge(int fd, const DeleteRequest& request)
{
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) <
        0)
        return false;
    alignas(nlmsghdr) char answer[512];
    const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
    if (got < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))))
        return false;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (header->nlmsg_type != NLMSG_ERROR)
        return false;
    return static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == 0;
}
} // namespace

bool forgetNeighbour(const std::string& neighbourAddress, const std::string& adapterAddress)
{
    DeleteRequest request{};
    if (::inet_pton(AF_INET, neighbourAddress.c_str(), &request.destination) != 1)
        return false;
    const unsigned index = adapterIndex(adapterAddress);
    if (index == 0)
        return false;
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_DELNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    request.header.nlmsg_seq = 1;
    request.neighbour.ndm_family = AF_INET;
    request.neighbour.ndm_ifindex = static_cast<int>(index);
    request.destinationHeader.rta_len = RTA_LENGTH(sizeof(in_addr));
    request.destinationHeader.rta_type = NDA_DST;

    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    const timeval limit{1, 0}; // the kernel answers at once; never wait on it for long
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const bool removed = sendAndAcknowledge(fd, request);
    ::close(fd);
    return removed;
}

} // namespace transport
