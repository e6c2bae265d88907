#include "UdpServer.h"

#include "BroadcastAddresses.h"
#include "NetworkErrors.h"

#include <atomic>
#include <iostream>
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

// One activation: its sockets, the listener thread and the hand-over it waits in.
// A new activation gets a new one, so stopping (which cancels the hand-over for
// good) never affects the next.
struct UdpServer::Run {
    struct Listening {
        UdpSocket socket;
        std::size_t binding; // index into bound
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
    std::vector<Listening> sockets;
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
    for (std::size_t i = 0; i < run->bound.size(); ++i) {
        UdpBinding& binding = run->bound[i];
        if (binding.port == 0)
            binding.port = defaultPort;
        Run::Listening listening{UdpSocket(), i};
        listening.socket.bind(binding.address, binding.port);
        if (receiveBufferSize > 0)
            listening.socket.setReceiveBuffer(receiveBufferSize);
        listening.socket.setBroadcast(broadcastEnabled);
        binding.port = listening.socket.localPort();
        run->sockets.push_back(std::move(listening));

        // Linux hands broadcasts only to sockets bound to a broadcast address or to
        // every address; a binding on a unicast address gets companions for them.
        for (const std::string& broadcast : broadcastAddressesFor(binding.address)) {
            try {
                Run::Listening companion{UdpSocket(), i};
                companion.socket.bind(broadcast, binding.port);
                if (receiveBufferSize > 0)
                    companion.socket.setReceiveBuffer(receiveBufferSize);
                run->sockets.push_back(std::move(companion));
            } catch (const NetworkError& e) {
                std::cerr << "no broadcasts from " << broadcast << ": " << e.what() << '\n';
            }
        }
    }
    run->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (run->wakeFd < 0)
        throw SocketAllocationError();
    for (auto it = run->sockets.rbegin(); it != run->sockets.rend(); ++it)
        run->bound[it->binding].m_socket = &it->socket; // the first socket of a binding answers for it
    Run& started = *run;
    run->listener = std::thread([this, &started] { listen(started); }); // may throw: nothing is kept
    m_run = std::move(run);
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
            auto datagram = receiveDatagram(fds[i].fd, static_cast<std::size_t>(bufferSize), false);
            if (!datagram || datagram->bytes.empty() || datagram->truncated)
                continue;
            deliver(run, *datagram, run.bound[run.sockets[i].binding]);
        }
    }
}

void UdpServer::deliver(Run& run, Datagram& datagram, const UdpBinding& binding)
{
    MemoryStream data(std::move(datagram.bytes));
    UdpBinding handle = binding;
    handle.peerAddress = datagram.peerIP;
    handle.peerPort = datagram.peerPort;
    auto handled = [&] {
        // Marks the thread in the handler, so a setActive(false) from there does not wait for itself.
        struct Delivering {
            Run& r;
            explicit Delivering(Run& r) : r(r) { r.deliveringOn = std::this_thread::get_id(); }
            ~Delivering() { r.deliveringOn = std::thread::id(); }
        } delivering(run);
        handleDatagram(data, handle);
    };
    if (!deliverOnListenerThread) {
        run.sync.run(handled);
        return;
    }
    try {
        handled();
    } catch (const std::exception& e) {
        std::cerr << "datagram handler failed: " << e.what() << '\n';
    }
}

void UdpServer::handleDatagram(Stream& data, UdpBinding& binding)
{
    if (onDatagram)
        onDatagram(data, binding);
}
