#pragma once

#include "Socket.h"
#include "Stream.h"
#include "UiHandOver.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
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
    bool Active() const { return m_active; }
    // Activation binds every socket or none: a failure is thrown and the server stays inactive.
    void SetActive(bool active);
    // The port the first binding actually got (useful when it asked for port 0).
    int BoundPort() const;

protected:
    // The per-datagram hook, on the delivery thread. By default raises OnUDPRead.
    virtual void DoUDPRead(TStream& AData, TIdSocketHandle& ABinding);
    UiHandOver* handOver() const { return m_ui; }

private:
    struct Listening {
        UdpSocket socket;
        std::size_t binding; // index into m_bound
    };
    void activate();
    void deactivate();
    void listen();
    void deliver(Datagram& datagram, const TIdSocketHandle& binding);

    UiHandOver* m_ui;
    SyncCall m_sync;
    bool m_active = false;
    std::vector<TIdSocketHandle> m_bound;
    std::vector<Listening> m_sockets;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_listener;
};
