#pragma once

#include "Stream.h"
#include "UdpSocket.h"
#include "UiHandOver.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One local address and port of a datagram server. While a datagram is being
// delivered it also names the datagram's sender, and can answer from the socket
// the datagram arrived on.
class UdpBinding
{
  public:
    std::string address; // local address; empty means every local address
    int port = 0;        // 0 takes the server's defaultPort
    std::string peerAddress;
    int peerPort = 0;

    // Sends bytes as one datagram from this binding's socket.
    void sendTo(const std::string& address, int port, const std::string& bytes) const;

  private:
    friend class UdpServer;
    UdpSocket* m_socket = nullptr;
};

// A datagram server: binds its sockets when activated and delivers every datagram
// it receives, one at a time in order of arrival, to handleDatagram (and so onDatagram).
// A binding on a unicast address listens on every address and keeps what is sent
// to its address or broadcast to its adapter (DestinationFilter): one socket, so
// unicasts and broadcasts keep their order. The listener takes in the datagrams
// waiting, up to a batch, and delivers them one after another, then raises
// onBatchDone. With deliverOnListenerThread off that runs on the UI thread through
// one hand-over per batch while the listener thread waits; datagrams that arrive
// meanwhile wait in the socket's buffer. Empty datagrams, datagrams larger than
// bufferSize and failed receives are dropped and the server keeps listening.
//
// setActive(false) returns once the listener has ended, except when called from
// the server's own handler: then the listener ends as soon as that delivery is
// over, and the sockets close at the next setActive or at destruction.
class UdpServer
{
  public:
    using DatagramHandler = std::function<void(Stream& data, UdpBinding& binding)>;

    explicit UdpServer(UiHandOver* ui = nullptr);
    virtual ~UdpServer();
    UdpServer(const UdpServer&) = delete;
    UdpServer& operator=(const UdpServer&) = delete;

    std::vector<UdpBinding> bindings; // none: one binding on every local address at defaultPort
    int defaultPort = 0;
    bool broadcastEnabled = false;
    bool deliverOnListenerThread = false;
    int bufferSize = 8192;
    int receiveBufferSize = 0; // socket receive buffer in bytes; 0 keeps the system's default
    DatagramHandler onDatagram;
    // After the datagrams of one batch have been delivered: a handler that shows
    // what they did can do so once per batch.
    std::function<void()> onBatchDone;

    UdpBinding& addBinding();
    bool isActive() const { return m_run != nullptr; }
    // Activation binds every socket and starts the listener, or fails with nothing
    // done: a failure is thrown and the server stays inactive.
    void setActive(bool active);
    // The port the first binding actually got (useful when it asked for port 0).
    int boundPort() const;
    // Datagrams that arrived before this call, still waiting in the socket or in
    // a batch, are dropped rather than delivered.
    void dropQueued();

  protected:
    // The per-datagram hook, on the delivery thread. By default raises onDatagram.
    virtual void handleDatagram(Stream& data, UdpBinding& binding);
    UiHandOver* handOver() const { return m_ui; }

  private:
    struct Run;
    void activate();
    void deactivate();
    void joinRetired();
    void listen(Run& run);
    std::size_t receiveBatch(Run& run, std::size_t socket);
    void deliverBatch(Run& run, std::size_t count, const UdpBinding& binding);

    UiHandOver* m_ui;
    std::unique_ptr<Run> m_run;                  // the sockets and listener of the current activation
    std::vector<std::unique_ptr<Run>> m_retired; // stopped from inside their own delivery, not yet joined
    std::atomic<std::int64_t> m_dropBeforeNs{0}; // on the clock of Datagram::arrivalNs
};
