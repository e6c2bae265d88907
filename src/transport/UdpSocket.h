#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>

namespace transport
{

// An owned IPv4 datagram socket: the small set of POSIX calls the datagram
// server and client share, each turning errno into one of the NetworkError failures.
class UdpSocket
{
  public:
    UdpSocket(); // opens the socket; throws SocketAllocationError
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    int fd() const { return m_fd; }

    // An empty text or "0.0.0.0" binds to every local address. Port in use: AddressInUseError.
    void bind(const std::string& address, int port);
    void setBroadcast(bool on);
    // Asks for a receive buffer of this many bytes (beyond the usual limit when privileged).
    void setReceiveBuffer(int bytes);
    // From now on every datagram received tells where it was sent to, by which
    // adapter it came in and when it arrived (Datagram's arrival fields).
    void reportArrival();
    // Sends bytes as one datagram; DatagramTooBigError, PartialSendError or a socket error.
    void sendTo(const std::string& address, int port, const void* data, std::size_t size);
    // The same from the host's address source, where a socket bound to every address
    // would take the one its route picks; the route's when source is 0.0.0.0.
    void sendTo(const std::string& address, int port, const void* data, std::size_t size, in_addr source);
    int localPort() const;

  private:
    int m_fd = -1;
};

// A datagram as it was received: its bytes and where it came from.
struct Datagram {
    std::string bytes;
    std::string peerIP;
    int peerPort = 0;
    bool truncated = false; // larger than the buffer it was read into
    // Filled on a socket that reports arrivals, zero otherwise:
    in_addr destination{};      // the address the datagram was sent to
    in_addr local{};            // the host's address that answers it: the destination, or for a broadcast the adapter's
    int interfaceIndex = 0;     // the adapter it came in by
    std::int64_t arrivalNs = 0; // when the system received it, in ns of the realtime clock
};

// Now on the clock of Datagram::arrivalNs.
std::int64_t realtimeNowNs();

// Reads one datagram of at most bufferSize bytes; nullopt when none is waiting
// (non-blocking) or the receive failed.
std::optional<Datagram> receiveDatagram(int fd, std::size_t bufferSize, bool wait);
// The same into a caller's Datagram, whose buffers are reused: no allocation once
// they have grown, for loops that receive many datagrams. False when none was read.
bool receiveDatagramInto(int fd, std::size_t bufferSize, bool wait, Datagram& datagram);

// Waits up to timeoutMs for fd to become readable; -1 waits for ever. Also returns
// true when wakeFd (if >= 0) becomes readable, which the caller tells apart.
bool waitReadable(int fd, int timeoutMs, int wakeFd = -1);

// Dotted text to address; empty and "0.0.0.0" give INADDR_ANY; nullopt if not an address.
std::optional<in_addr> parseIPv4(const std::string& text);
std::string formatIPv4(in_addr address);

} // namespace transport
