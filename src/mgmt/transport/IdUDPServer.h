#pragma once

#include "Socket.h"
#include "Stream.h"
#include "UiHandOver.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One local address and port of a datagram server. While a datagram is being
// delivered it also names the datagram's sender, and can answer from the socket
// the datagram arrived on.
class TIdSocketHandle {
public:
    std::string IP; // local address; empty means every local address
    int Port = 0;   // 0 takes the server's DefaultPort
    std::string PeerIP;
    int PeerPort = 0;

    // Sends bytes as one datagram from this binding's socket.
    void SendTo(const std::string& address, int port, const std::string& bytes) const;

private:
    friend class TIdUDPServer;
    UdpSocket* m_socket = nullptr;
};

// A datagram server: binds its sockets when activated and delivers every datagram
// it receives, one at a time in order of arrival, to DoUDPRead (and so OnUDPRead).
// With ThreadedEvent off the delivery runs on the UI thread through the hand-over
// while the listener thread waits; datagrams that arrive meanwhile wait in the
// socket's buffer. Empty datagrams, datagrams larger than BufferSize and failed
// receives are dropped and the server keeps listening.
//
// SetActive(false) returns once the listener has ended, except when called from
// the server's own handler: then the listener ends as soon as that delivery is
// over, and the sockets close at the next SetActive or at destruction.
class TIdUDPServer {
public:
    using TUDPReadEvent = std::function<void(TIdUDPServer& Sender, TStream& AData, TIdSocketHandle& ABinding)>;

    explicit TIdUDPServer(UiHandOver* ui = nullptr);
    virtual ~TIdUDPServer();
    TIdUDPServer(const TIdUDPServer&) = delete;
    TIdUDPServer& operator=(const TIdUDPServer&) = delete;

    std::vector<TIdSocketHandle> Bindings; // none: one binding on every local address at DefaultPort
    int DefaultPort = 0;
    bool BroadcastEnabled = false;
    bool ThreadedEvent = false;
    int BufferSize = 8192;
    int ReceiveBufferSize = 0; // socket receive buffer in bytes; 0 keeps the system's default
    TUDPReadEvent OnUDPRead;

    TIdSocketHandle& AddBinding();
    bool Active() const { return m_run != nullptr; }
    // Activation binds every socket and starts the listener, or fails with nothing
    // done: a failure is thrown and the server stays inactive.
    void SetActive(bool active);
    // The port the first binding actually got (useful when it asked for port 0).
    int BoundPort() const;

protected:
    // The per-datagram hook, on the delivery thread. By default raises OnUDPRead.
    virtual void DoUDPRead(TStream& AData, TIdSocketHandle& ABinding);
    UiHandOver* handOver() const { return m_ui; }

private:
    struct Run;
    void activate();
    void deactivate();
    void joinRetired();
    void listen(Run& run);
    void deliver(Run& run, Datagram& datagram, const TIdSocketHandle& binding);

    UiHandOver* m_ui;
    std::unique_ptr<Run> m_run; // the sockets and listener of the current activation
    std::vector<std::unique_ptr<Run>> m_retired; // stopped from inside their own delivery, not yet joined
};
