#pragma once

#include "UdpSocket.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A datagram client. Its socket opens at the first use, on the local address it
// was made with; the system picks its local port, and that port stays the
// client's for its lifetime.
class UdpClient
{
  public:
    // An empty address or "0.0.0.0" leaves the choice to the system. A limited
    // broadcast from a bound socket leaves through that address's adapter, even
    // without a default route there.
    explicit UdpClient(std::string localAddress = {}) : m_localAddress(std::move(localAddress)) {}

    // Opens the socket now, so that a failure to bind shows here.
    void open() { socket(); }
    bool isOpen() const { return m_socket.has_value(); }
    // Sends bytes, whole, as one datagram to 255.255.255.255 at port.
    void broadcast(int port, std::string_view bytes);
    // Sends bytes as one datagram.
    void sendTo(const std::string& address, int port, std::string_view bytes);
    // Waits up to timeoutMs (-1: for ever) for one datagram of at most maxBytes and
    // reads it into a reused Datagram (no allocation per datagram); false when none
    // came. wakeFd, when readable, ends the wait early as well.
    bool receive(Datagram& datagram, std::size_t maxBytes, int timeoutMs, int wakeFd = -1);
    // The local port, 0 until the system has picked one (at the first send, or on opening when bound).
    int localPort() const;

  private:
    UdpSocket& socket();

    std::string m_localAddress;
    std::optional<UdpSocket> m_socket;
};
