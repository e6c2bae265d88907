#pragma once

#include "Socket.h"

#include <optional>
#include <string>

// A datagram client. Its socket is opened on activation, or at the first send; the
// system picks its local port, and that port stays the client's until it is closed.
class TIdUDPClient {
public:
    // The local address the socket is bound to when it opens; empty or "0.0.0.0"
    // leaves the choice to the system. A limited broadcast from a bound socket
    // leaves through that address's adapter, even without a default route there.
    std::string BoundIP;
    bool BroadcastEnabled = false;
    std::string Host; // where Send() goes; SendBroadcast ignores it
    int Port = 0;
    int ReceiveTimeout = -1; // milliseconds; -1 waits for ever
    int BufferSize = 8192;

    bool Active() const { return m_socket.has_value(); }
    void SetActive(bool active);

    // Sends bytes, whole, as one datagram to 255.255.255.255 at port.
    void SendBroadcast(const std::string& bytes, int port);
    // Sends bytes as one datagram to Host:Port.
    void Send(const std::string& bytes);
    void Send(const char* data, std::size_t size);
    // Sends bytes as one datagram to another address than Host:Port, from the same socket.
    void SendTo(const std::string& address, int port, const char* data, std::size_t size);
    // Waits up to ReceiveTimeout for one datagram and reads it into a reused Datagram
    // (no allocation per datagram); false when none came. wakeFd, when readable,
    // ends the wait early as well.
    bool ReceiveInto(Datagram& datagram, int wakeFd = -1);
    // The local port, 0 until the system has picked one (at the first send, or on opening when bound).
    int LocalPort() const;

private:
    UdpSocket& socket();
    std::optional<UdpSocket> m_socket;
};
