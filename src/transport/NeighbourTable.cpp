/*
 * Asks the kernel over netlink about one IPv4 neighbour, either to delete its entry or to tell its
 * hardware address. Both build the same message with requestAbout(), send it through exchange(),
 * which opens a socket for that single question, and judge the answer by its message type. An
 * adapter index of 0 means no adapter throughout and stops a request before it is sent. Failures
 * come back as false or nothing.
 */
#include "transport/NeighbourTable.h"

#include "transport/HostAdapters.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <optional>
#include <span>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace transport
{

namespace
{

// Sent as it lies in memory, so the order of the fields is the message format. The parts are 16,
// 12, 4 and 4 bytes, which leaves no padding: 36 bytes in all.
struct NeighbourRequest {
    nlmsghdr header;
    ndmsg neighbour;
    rtattr destinationHeader;
    in_addr destination;
};

// A request about one neighbour of the adapter of that index; nullopt when the
// address is none of an IPv4 neighbour's or there is no adapter.
std::optional<NeighbourRequest> requestAbout(const std::string& neighbourAddress, unsigned index, std::uint16_t type,
                                             std::uint16_t flags)
{
    NeighbourRequest request{};
    if (::inet_pton(AF_INET, neighbourAddress.c_str(), &request.destination) != 1 || index == 0)
        return std::nullopt;
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = flags;
    request.header.nlmsg_seq = 1;
    request.neighbour.ndm_family = AF_INET;
    request.neighbour.ndm_ifindex = static_cast<int>(index);
    // Counts the attribute's own header too: 4 bytes and a 4-byte address make 8.
    request.destinationHeader.rta_len = RTA_LENGTH(sizeof(in_addr));
    request.destinationHeader.rta_type = NDA_DST;
    return request;
}

// Sends the request and reads the kernel's one answer into answer: its length, or
// nothing when the kernel could not be asked or did not answer.
std::optional<std::size_t> exchange(const NeighbourRequest& request, std::span<char> answer)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return std::nullopt;
    const timeval limit{1, 0}; // the kernel answers at once; never wait on it for long
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // A zero port ID, left by the initialiser, addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t got = -1;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) >= 0)
        got = ::recv(fd, answer.data(), answer.size(), 0);
    ::close(fd);
    // Also catches the -1 of a failed send or receive; the cast keeps the comparison signed.
    if (got < static_cast<ssize_t>(sizeof(nlmsghdr)))
        return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
    // The length the header claims must fit in what arrived, as the readers of the answer rely on
    // it.
    if (!NLMSG_OK(header, static_cast<std::size_t>(got)))
        return std::nullopt;
    return static_cast<std::size_t>(got);
}

// An entry's states that hold a hardware address the kernel uses (the kernel's NUD_VALID).
constexpr unsigned kUsableStates = NUD_PERMANENT | NUD_NOARP | NUD_REACHABLE | NUD_PROBE | NUD_STALE | NUD_DELAY;
constexpr std::size_t kEthernetAddressSize = 6;

// Needs a header that passed NLMSG_OK, since its length bounds the walk over the attributes. Gives
// twelve lower-case hex digits without separators.
std::optional<std::string> hardwareAddressIn(const nlmsghdr* header)
{
    // A refusal arrives as NLMSG_ERROR and so ends here as nothing.
    if (header->nlmsg_type != RTM_NEWNEIGH || header->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
        return std::nullopt;
    const auto* neighbour = static_cast<const ndmsg*>(NLMSG_DATA(header));
    if ((neighbour->ndm_state & kUsableStates) == 0)
        return std::nullopt;
    // The bytes after the ndmsg; RTA_NEXT lowers the count at each step until RTA_OK finds no
    // whole attribute left.
    int left = static_cast<int>(NLMSG_PAYLOAD(header, sizeof(ndmsg)));
    for (const auto* attribute =
             reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(neighbour) + NLMSG_ALIGN(sizeof(ndmsg)));
         RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type != NDA_LLADDR || RTA_PAYLOAD(attribute) != kEthernetAddressSize)
            continue;
        const auto* bytes = static_cast<const unsigned char*>(RTA_DATA(attribute));
        std::string digits;
        for (std::size_t i = 0; i < kEthernetAddressSize; ++i) {
            constexpr char kHex[] = "0123456789abcdef";
            // High half first: the byte 0x0A becomes "0a".
            digits += kHex[bytes[i] >> 4];
            digits += kHex[bytes[i] & 0xF];
        }
        return digits;
    }
    return std::nullopt;
}
} // namespace

unsigned adapterIndexOf(const std::string& address)
{
    const auto adapters = listHostAdapters();
    if (!adapters)
        return 0;
    for (const HostAdapter& adapter : *adapters)
        if (std::find(adapter.ipv4.begin(), adapter.ipv4.end(), address) != adapter.ipv4.end())
            return ::if_nametoindex(adapter.name.c_str());
    return 0;
}

bool forgetNeighbour(const std::string& neighbourAddress, const std::string& adapterAddress)
{
    // NLM_F_ACK makes the kernel confirm a success as well; without it a successful delete would
    // send nothing and exchange() would wait out its limit.
    const auto request =
        requestAbout(neighbourAddress, adapterIndexOf(adapterAddress), RTM_DELNEIGH, NLM_F_REQUEST | NLM_F_ACK);
    if (!request)
        return false;
    // Aligned because it is read in place as an nlmsghdr.
    alignas(nlmsghdr) char answer[512];
    const auto got = exchange(*request, answer);
    if (!got || *got < NLMSG_LENGTH(sizeof(nlmsgerr)))
        return false;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    // An acknowledgement is an NLMSG_ERROR message with error 0. A failure carries a negative
    // errno, so deleting an entry that does not exist gives false.
    return header->nlmsg_type == NLMSG_ERROR && static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == 0;
}

std::optional<std::string> neighbourHardwareAddress(const std::string& neighbourAddress, unsigned adapterIndex)
{
    // One entry asked for by its address and adapter, not the whole table dumped.
    const auto request = requestAbout(neighbourAddress, adapterIndex, RTM_GETNEIGH, NLM_F_REQUEST);
    if (!request)
        return std::nullopt;
    alignas(nlmsghdr) char answer[1024];
    if (!exchange(*request, answer))
        return std::nullopt;
    return hardwareAddressIn(reinterpret_cast<const nlmsghdr*>(answer));
}

} // namespace transport
