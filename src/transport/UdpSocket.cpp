/*
 * Opens, binds, sends from and reads IPv4 datagram sockets through POSIX calls. Outgoing addresses
 * go from text to sockaddr_in through parseIPv4, and incoming ones go back to text through
 * writeIPv4. Receiving works on a plain descriptor and fills a Datagram that the caller may reuse,
 * so a successful receive overwrites every field of it. The arrival fields stay zero unless
 * reportArrival() was called on the socket first. Setup and sending report most failures by
 * throwing, receiving and waiting by returning false or nullopt.
 */
#include "transport/UdpSocket.h"

#include "transport/NetworkErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace transport
{

UdpSocket::UdpSocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    if (m_fd < 0)
        throw SocketAllocationError();
}

UdpSocket::~UdpSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left with -1, which its destructor skips, so the descriptor is closed only once.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

namespace
{
sockaddr_in socketAddress(const std::string& address, int port)
{
    const auto ip = parseIPv4(address);
    if (!ip)
        raiseSocketError(EINVAL);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = *ip;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    return sa;
}
} // namespace

void UdpSocket::bind(const std::string& address, int port)
{
    const sockaddr_in sa = socketAddress(address, port);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        if (errno == EADDRINUSE)
            throw AddressInUseError();
        raiseSocketError(errno);
    }
}

void UdpSocket::setBroadcast(bool on)
{
    const int value = on ? 1 : 0;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0)
        raiseSocketError(errno);
}

void UdpSocket::setReceiveBuffer(int bytes)
{
    // SO_RCVBUFFORCE may pass the system's limit but needs privilege; when it fails, the plain
    // option is tried, which the system caps. That second result is ignored, so a refused size
    // leaves the old buffer and does not throw.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void UdpSocket::reportArrival()
{
    const int on = 1;
    if (::setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
        raiseSocketError(errno);
}

void UdpSocket::sendTo(const std::string& address, int port, const void* data, std::size_t size)
{
    sendTo(address, port, data, size, in_addr{});
}

void UdpSocket::sendTo(const std::string& address, int port, const void* data, std::size_t size, in_addr source)
{
    sockaddr_in sa = socketAddress(address, port);
    iovec iov{const_cast<void*>(data), size};
    msghdr msg{};
    msg.msg_name = &sa;
    msg.msg_namelen = sizeof sa;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (source.s_addr != htonl(INADDR_ANY)) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        // ipi_ifindex stays 0, so only the source address is fixed and the route still picks the
        // adapter.
        in_pktinfo info{};
        info.ipi_spec_dst = source;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    ssize_t sent;
    do {
        sent = ::sendmsg(m_fd, &msg, 0);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        if (errno == EMSGSIZE)
            throw DatagramTooBigError();
        raiseSocketError(errno);
    }
    if (static_cast<std::size_t>(sent) != size)
        throw PartialSendError();
}

int UdpSocket::localPort() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

namespace
{
constexpr std::size_t kIPv4TextSize = 16; // "255.255.255.255"

// Dotted text, written by hand: inet_ntop formats through printf, and this runs for
// every datagram received. Returns the length written.
std::size_t writeIPv4(in_addr address, char (&text)[kIPv4TextSize])
{
    // s_addr is in network order, so its first byte in memory is the first number of the text on
    // any host.
    const auto* octets = reinterpret_cast<const unsigned char*>(&address.s_addr);
    char* out = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            *out++ = '.';
        const unsigned value = octets[i];
        // Leading zeros are left out but inner ones are kept: 7 gives one digit, while 105 gives
        // 105 / 100 = 1, then 105 / 10 % 10 = 0, then 105 % 10 = 5.
        if (value >= 100)
            *out++ = static_cast<char>('0' + value / 100);
        if (value >= 10)
            *out++ = static_cast<char>('0' + value / 10 % 10);
        *out++ = static_cast<char>('0' + value % 10);
    }
    // At most 15 characters are written and no terminating zero, so callers must use this length.
    return static_cast<std::size_t>(out - text);
}

void readArrival(msghdr& msg, Datagram& datagram)
{
    // The Datagram may hold the values of an earlier receive, and a message without control data
    // would leave them standing.
    datagram.destination = {};
    datagram.local = {};
    datagram.interfaceIndex = 0;
    datagram.arrivalNs = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            // Control data need not be aligned for the struct, so it is copied out rather than
            // cast.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            datagram.destination = info.ipi_addr;
            datagram.local = info.ipi_spec_dst;
            datagram.interfaceIndex = info.ipi_ifindex;
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
            timespec at;
            std::memcpy(&at, CMSG_DATA(c), sizeof at);
            // Widened to 64 bits before the multiplication: 3 s and 5 ns give 3'000'000'005,
            // already too large for a 32-bit int.
            datagram.arrivalNs = std::int64_t{at.tv_sec} * 1'000'000'000 + at.tv_nsec;
        }
    }
}
} // namespace

std::int64_t realtimeNowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

bool receiveDatagramInto(int fd, std::size_t bufferSize, bool wait, Datagram& datagram)
{
    // The previous receive shrank bytes to its own length, so it is grown back here. A longer
    // string is left as it is, and iov still limits the read to bufferSize.
    if (datagram.bytes.size() < bufferSize)
        datagram.bytes.resize(bufferSize);
    sockaddr_in from{};
    iovec iov{datagram.bytes.data(), bufferSize};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Room for both messages that reportArrival() turns on; with less, the system would cut the
    // control data and an arrival field would stay zero.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(timespec))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(fd, &msg, wait ? 0 : MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // No datagram waiting and a real error both end here. An empty datagram gives n = 0 and counts
    // as received.
    if (n < 0)
        return false;
    // Shrinking keeps the capacity, so the next receive does not allocate.
    datagram.bytes.resize(static_cast<std::size_t>(n));
    datagram.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    char text[kIPv4TextSize];
    datagram.peerIP.assign(text, writeIPv4(from.sin_addr, text));
    datagram.peerPort = ntohs(from.sin_port);
    readArrival(msg, datagram);
    return true;
}

std::optional<Datagram> receiveDatagram(int fd, std::size_t bufferSize, bool wait)
{
    Datagram datagram;
    if (!receiveDatagramInto(fd, bufferSize, wait, datagram))
        return std::nullopt;
    return datagram;
}

bool waitReadable(int fd, int timeoutMs, int wakeFd)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int rc;
    do {
        rc = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    // A timeout gives 0 and a failed poll -1, both false. An error or hang-up on a descriptor also
    // counts as ready, so the read that follows may still fail.
    return rc > 0;
}

std::optional<in_addr> parseIPv4(const std::string& text)
{
    in_addr address{};
    if (text.empty()) {
        address.s_addr = htonl(INADDR_ANY);
        return address;
    }
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address;
}

std::string formatIPv4(in_addr address)
{
    char text[kIPv4TextSize];
    return {text, writeIPv4(address, text)};
}

} // namespace transport
