#pragma once

#include "transport/UdpSocket.h"
#include "transport/UiHandOver.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace transport
{

// One datagram as a server delivers it: its bytes, who sent it, and the socket it
// arrived on, to answer from. Valid only during the delivery.
class IncomingDatagram
{
  public:
    IncomingDatagram(const Datagram& received, UdpSocket& socket) : m_received(received), m_socket(socket) {}

    std::string_view bytes() const { return m_received.bytes; }
    const std::string& senderAddress() const { return m_received.peerIP; }
    int senderPort() const { return m_received.peerPort; }
    // The system's index of the adapter it came in by; 0 when the socket does not report arrivals.
    int interfaceIndex() const { return m_received.interfaceIndex; }
    // The host's address the datagram came to (for a broadcast, its adapter's), dotted.
    // Empty when the socket does not report arrivals.
    std::string localAddress() const
    {
        return m_received.local.s_addr == 0 ? std::string() : formatIPv4(m_received.local);
    }
    // Sends bytes to the sender as one datagram, from the socket this one arrived on
    // and the address it came to.
    void reply(std::string_view bytes) const;

  private:
    const Datagram& m_received;
    UdpSocket& m_socket;
};

// A datagram the server dropped without delivering it, and why.
struct DroppedDatagram {
    enum class Reason {
        Empty,
        TooLarge,         // larger than maxDatagramBytes
        OtherDestination, // sent to another address of the host (DestinationFilter)
        Stale,            // arrived before dropQueued()
    };
    std::string senderAddress;
    int senderPort = 0;
    std::size_t size = 0; // as received: cut at maxDatagramBytes
    Reason reason = Reason::Empty;
};

// "empty", "too large", … for the debug channel.
const char* dropReasonText(DroppedDatagram::Reason reason);

// A datagram server on one local address and port. It delivers every datagram it
// receives, one at a time in order of arrival, to its received handler.
//
// On a unicast address it listens on every address and keeps what is sent to its
// address or broadcast to its adapter (DestinationFilter): one socket, so unicasts
// and broadcasts keep their order. Unless told to receive no broadcasts: then it
// binds its address alone. The listener takes in the datagrams waiting, up
// to a batch, delivers them one after another, then calls batchDelivered. With a
// hand-over that runs on the UI thread, once per batch, while the listener waits;
// datagrams that arrive meanwhile wait in the socket's buffer. Without one, on the
// listener thread (serialised with everything else posted inline). Empty datagrams,
// datagrams larger than maxDatagramBytes and failed receives are dropped and the
// server keeps listening.
//
// stop() returns once the listener has ended, except when called from the server's
// own handler: then the listener ends as soon as that delivery is over, and the
// socket closes at the next start() or at destruction.
class UdpServer
{
  public:
    struct Settings {
        std::string address{}; // local address; empty means every local address
        int port = 0;          // 0 lets the system choose: see boundPort()
        bool broadcast = false;
        // On a unicast address: false binds that address alone, so the port stays
        // free on the host's other addresses, and no broadcast is received.
        bool receiveBroadcasts = true;
        int receiveBufferBytes = 0; // the socket's receive buffer; 0 keeps the system's default
        std::size_t maxDatagramBytes = 8192;
    };
    struct Handlers {
        std::function<void(const IncomingDatagram&)> received{};
        // After the datagrams of one batch have been delivered: a handler that shows
        // what they did can do so once per batch.
        std::function<void()> batchDelivered{};
        // Each datagram dropped unseen. On the listener thread, or where deliveries
        // run for one gone stale: it must be quick and thread-safe (a debug line).
        std::function<void(const DroppedDatagram&)> dropped{};
    };

    UdpServer(Settings settings, Handlers handlers, UiHandOver* ui = nullptr);
    ~UdpServer();
    UdpServer(const UdpServer&) = delete;
    UdpServer& operator=(const UdpServer&) = delete;

    // Binds the socket and starts the listener, or fails with nothing done: the
    // failure is thrown and the server stays stopped.
    void start();
    void stop();
    bool running() const { return m_run != nullptr; }
    // The port actually bound (useful when the settings asked for port 0); 0 when stopped.
    int boundPort() const;
    // Datagrams that arrived before this call, still waiting in the socket or in
    // a batch, are dropped rather than delivered.
    void dropQueued();

  private:
    struct Run;
    void joinRetired();
    void listen(Run& run);
    std::size_t receiveBatch(Run& run);
    void drop(const Datagram& datagram, DroppedDatagram::Reason reason) const;
    void deliverBatch(Run& run, std::size_t count);

    const Settings m_settings;
    const Handlers m_handlers;
    UiHandOver* m_ui;
    std::unique_ptr<Run> m_run;                  // the socket and listener of the current start
    std::vector<std::unique_ptr<Run>> m_retired; // stopped from inside their own delivery, not yet joined
    std::atomic<std::int64_t> m_dropBeforeNs{0}; // on the clock of Datagram::arrivalNs
};

} // namespace transport
