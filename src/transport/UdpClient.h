#pragma once

#include "UdpSocket.h"

#include <optional>
#include <string>

// A datagram client. Its socket is opened on activation, or at the first send; the
// system picks its local port, and that port stays the client's until it is closed.
class UdpClient
{
  public:
    // The local address the socket is bound to when it opens; empty or "0.0.0.0"
    // leaves the choice to the system. A limited broadcast from a bound socket
    // leaves through that address's adapter, even without a default route there.
    std::string localAddress;
    bool broadcastEnabled = false;
    std::string host; // where send() goes; sendBroadcast ignores it
    int port = 0;
    int receiveTimeoutMs = -1; // -1 waits for ever
    int bufferSize = 8192;

    bool isActive() const { return m_socket.has_value(); }
    void setActive(bool active);

    // Sends bytes, whole, as one datagram to 255.255.255.255 at port.
    void sendBroadcast(const std::string& bytes, int port);
    // Sends bytes as one datagram to host:port.
    void send(const std::string& bytes);
    void send(const char* data, std::size_t size);
    // Sends bytes as one datagram to another address than host:port, from the same socket.
    void sendTo(const std::string& address, int port, const char* data, std::size_t size);
    // Waits up to receiveTimeoutMs for one datagram and reads it into a reused Datagram
    // (no allocation per datagram); false when none came. wakeFd, when readable,
    // ends the wait early as well.
    bool receiveInto(Datagram& datagram, int wakeFd = -1);
    // The local port, 0 until the system has picked one (at the first send, or on opening when bound).
    int localPort() const;

  private:
    UdpSocket& socket();
    std::optional<UdpSocket> m_socket;
};
