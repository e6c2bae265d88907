#include "UdpServer.h"

#include "DestinationFilter.h"
#include "NetworkErrors.h"

#include <atomic>
#include <iostream>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>

void UdpBinding::sendTo(const std::string& address, int port, const std::string& bytes) const
{
    if (m_socket)
        m_socket->sendTo(address, port, bytes.data(), bytes.size());
}

namespace
{
// The most datagrams handed over at once: enough to list a burst quickly, few
// enough that the UI thread is back to its other work within milliseconds.
constexpr std::size_t kBatchLimit = 256;
} // namespace

// One activation: its sockets, the listener thread and the hand-over it waits in.
// A new activation gets a new one, so stopping (which cancels the hand-over for
// good) never affects the next.
struct UdpServer::Run {
    struct Listening {
        UdpSocket socket;
        std::optional<DestinationFilter> filter; // for a binding on a unicast address
    };

    explicit Run(UiHandOver* ui) : sync(ui) {}
    ~Run()
    {
        if (listener.joinable())
            listener.join();
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void stop()
    {
        stopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
        sync.cancel(); // a listener waiting on the UI thread, or about to, gives up instead
    }
    bool deliveringOnThisThread() const { return deliveringOn.load() == std::this_thread::get_id(); }

    std::vector<UdpBinding> bound;
    std::vector<Listening> sockets; // one per binding, in the same order
    std::vector<Datagram> batch;    // the listener's; buffers kept from batch to batch
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<std::thread::id> deliveringOn{}; // the thread inside this run's handler, if any
    SyncCall sync;
    std::thread listener;
};

UdpServer::UdpServer(UiHandOver* ui) : m_ui(ui) {}

UdpServer::~UdpServer()
{
    if (m_run)
        deactivate();
    m_retired.clear();
}

UdpBinding& UdpServer::addBinding()
{
    return bindings.emplace_back();
}

void UdpServer::setActive(bool active)
{
    if (active == isActive())
        return;
    if (active)
        activate();
    else
        deactivate();
}

int UdpServer::boundPort() const
{
    return m_run && !m_run->sockets.empty() ? m_run->sockets.front().socket.localPort() : 0;
}

void UdpServer::activate()
{
    joinRetired(); // their sockets may hold the ports about to be bound
    auto run = std::make_unique<Run>(m_ui);
    run->bound = bindings;
    if (run->bound.empty())
        run->bound.emplace_back();
    for (UdpBinding& binding : run->bound) {
        if (binding.port == 0)
            binding.port = defaultPort;
        Run::Listening listening{UdpSocket(), std::nullopt};
        const auto address = parseIPv4(binding.address);
        const bool unicast =
            address && address->s_addr != htonl(INADDR_ANY) && address->s_addr != htonl(INADDR_BROADCAST);
        if (unicast) {
            UdpSocket().bind(binding.address, 0); // an address the host does not have fails as it would
            listening.socket.bind("", binding.port);
            listening.socket.reportArrival();
            listening.filter.emplace(*address);
        } else {
            listening.socket.bind(binding.address, binding.port);
            listening.socket.reportArrival(); // for the arrival times
        }
        if (receiveBufferSize > 0)
            listening.socket.setReceiveBuffer(receiveBufferSize);
        listening.socket.setBroadcast(broadcastEnabled);
        binding.port = listening.socket.localPort();
        run->sockets.push_back(std::move(listening));
    }
    run->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (run->wakeFd < 0)
        throw SocketAllocationError();
    for (std::size_t i = 0; i < run->sockets.size(); ++i)
        run->bound[i].m_socket = &run->sockets[i].socket;
    run->batch.resize(kBatchLimit);
    Run& started = *run;
    run->listener = std::thread([this, &started] { listen(started); }); // may throw: nothing is kept
    m_run = std::move(run);
}

void UdpServer::dropQueued()
{
    m_dropBeforeNs = realtimeNowNs();
}

void UdpServer::deactivate()
{
    std::unique_ptr<Run> run = std::move(m_run);
    run->stop();
    if (run->deliveringOnThisThread())
        m_retired.push_back(std::move(run)); // its listener waits for this very handler to return
    run.reset();                             // joins the listener
    joinRetired();
}

void UdpServer::joinRetired()
{
    std::erase_if(m_retired, [](const std::unique_ptr<Run>& run) { return !run->deliveringOnThisThread(); });
}

void UdpServer::listen(Run& run)
{
    std::vector<pollfd> fds;
    for (const Run::Listening& listening : run.sockets)
        fds.push_back({listening.socket.fd(), POLLIN, 0});
    fds.push_back({run.wakeFd, POLLIN, 0});

    while (!run.stopping) {
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds.back().revents != 0)
            break;
        for (std::size_t i = 0; i + 1 < fds.size() && !run.stopping; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (const std::size_t count = receiveBatch(run, i))
                deliverBatch(run, count, run.bound[i]);
        }
    }
}

// Takes in what waits in one socket, up to a batch; returns how many datagrams
// are to be delivered. The receives are bounded too, so that a flood of datagrams
// that are all dropped still lets the listener see a stop.
std::size_t UdpServer::receiveBatch(Run& run, std::size_t socket)
{
    const Run::Listening& listening = run.sockets[socket];
    std::size_t count = 0;
    for (std::size_t received = 0; count < run.batch.size() && received < 4 * kBatchLimit; ++received) {
        Datagram& datagram = run.batch[count];
        if (!receiveDatagramInto(listening.socket.fd(), static_cast<std::size_t>(bufferSize), false, datagram))
            break;
        if (datagram.bytes.empty() || datagram.truncated || (listening.filter && !listening.filter->keeps(datagram)))
            continue;
        ++count;
    }
    return count;
}

void UdpServer::deliverBatch(Run& run, std::size_t count, const UdpBinding& binding)
{
    // A handler that fails ends its round: the failure is shown, and the rest of
    // the batch follows in a round of its own.
    std::size_t next = 0;
    bool done = false;
    auto deliverRound = [&] {
        // Marks the thread in the handler, so a setActive(false) from there does not wait for itself.
        struct Delivering {
            Run& r;
            explicit Delivering(Run& r) : r(r) { r.deliveringOn = std::this_thread::get_id(); }
            ~Delivering() { r.deliveringOn = std::thread::id(); }
        } delivering(run);
        while (next < count && !run.stopping) {
            const Datagram& datagram = run.batch[next++];
            if (datagram.arrivalNs < m_dropBeforeNs)
                continue;
            MemoryStream data(datagram.bytes);
            UdpBinding handle = binding;
            handle.peerAddress = datagram.peerIP;
            handle.peerPort = datagram.peerPort;
            handleDatagram(data, handle);
        }
        done = true;
        if (onBatchDone && !run.stopping)
            onBatchDone();
    };
    while (!done && !run.stopping) {
        if (!deliverOnListenerThread) {
            if (!run.sync.run(deliverRound))
                return;
            continue;
        }
        try {
            deliverRound();
        } catch (const std::exception& e) {
            std::cerr << "datagram handler failed: " << e.what() << '\n';
        }
    }
}

void UdpServer::handleDatagram(Stream& data, UdpBinding& binding)
{
    if (onDatagram)
        onDatagram(data, binding);
}
