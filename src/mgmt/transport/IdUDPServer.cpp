/*
 * Listens on a set of UDP sockets with one thread and hands the datagrams it accepts to DoUDPRead.
 * activate() binds into local lists and stores them in the members just before the thread starts;
 * listen() polls the sockets and an eventfd, and deliver() runs the handler on the listener thread
 * or through SyncCall. deactivate() undoes this in a fixed order: wake, cancel, join, close. The
 * thread reads the socket lists without a lock, so they must not change between its start and the
 * join.
 */
#include "IdUDPServer.h"

#include "BroadcastAddresses.h"
#include "IdException.h"

#include <iostream>
#include <poll.h>
#include <utility>
#include <sys/eventfd.h>
#include <unistd.h>

void TIdSocketHandle::SendTo(const std::string& address, int port, const std::string& bytes) const
{
    // A handle that activate() has not given a socket sends nothing, without an error.
    if (m_socket)
        m_socket->sendTo(address, port, bytes.data(), bytes.size());
}

TIdUDPServer::TIdUDPServer(UiHandOver* ui) : m_ui(ui), m_sync(ui) {}

TIdUDPServer::~TIdUDPServer()
{
    deactivate();
}

TIdSocketHandle& TIdUDPServer::AddBinding()
{
    return Bindings.emplace_back();
}

void TIdUDPServer::SetActive(bool active)
{
    if (active == m_active)
        return;
    if (active)
        activate();
    else
        deactivate();
}

int TIdUDPServer::BoundPort() const
{
    return m_sockets.empty() ? 0 : m_sockets.front().socket.localPort();
}

void TIdUDPServer::activate()
{
    // A copy, so that Bindings keeps the ports as configured, including a 0 that stands for
    // DefaultPort.
    std::vector<TIdSocketHandle> bound = Bindings;
    if (bound.empty())
        bound.emplace_back();
    std::vector<Listening> sockets;
    for (std::size_t i = 0; i < bound.size(); ++i) {
        TIdSocketHandle& binding = bound[i];
        if (binding.Port == 0)
            binding.Port = DefaultPort;
        Listening listening{UdpSocket(), i};
        listening.socket.bind(binding.IP, binding.Port);
        if (ReceiveBufferSize > 0)
            listening.socket.setReceiveBuffer(ReceiveBufferSize);
        listening.socket.setBroadcast(BroadcastEnabled);
        // If the system picked the port, the companions below must bind to the one it chose.
        binding.Port = listening.socket.localPort();
        sockets.push_back(std::move(listening));

        // Linux hands broadcasts only to sockets bound to a broadcast address or to
        // every address; a binding on a unicast address gets companions for them.
        for (const std::string& broadcast : broadcastAddressesFor(binding.IP)) {
            try {
                Listening companion{UdpSocket(), i};
                companion.socket.bind(broadcast, binding.Port);
                if (ReceiveBufferSize > 0)
                    companion.socket.setReceiveBuffer(ReceiveBufferSize);
                sockets.push_back(std::move(companion));
            } catch (const EIdException& e) {
                // A companion that fails to bind is only logged; a failure of the binding itself
                // leaves activate().
                std::cerr << "no broadcasts from " << broadcast << ": " << e.what() << '\n';
            }
        }
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_wakeFd < 0)
        throw EIdCannotAllocateSocket();
    m_bound = std::move(bound);
    m_sockets = std::move(sockets);
    // Pointers are taken only now that the sockets are in their final place. Walking backwards
    // lets the first socket overwrite its companions: with a unicast and then a broadcast socket
    // for binding 0, the unicast one stays.
    for (auto it = m_sockets.rbegin(); it != m_sockets.rend(); ++it)
        m_bound[it->binding].m_socket = &it->socket; // the first socket of a binding answers for it
    m_stopping = false;
    m_active = true;
    m_listener = std::thread([this] { listen(); });
}

void TIdUDPServer::deactivate()
{
    if (!m_active)
        return;
    m_stopping = true;
    const std::uint64_t one = 1;
    // The listener polls without a timeout, so the flag alone would not wake it.
    [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
    m_sync.cancel(); // a listener waiting on this (UI) thread gives up instead
    m_listener.join();
    ::close(m_wakeFd);
    m_wakeFd = -1;
    m_sockets.clear();
    m_bound.clear();
    m_active = false;
}

void TIdUDPServer::listen()
{
    std::vector<pollfd> fds;
    for (const Listening& listening : m_sockets)
        fds.push_back({listening.socket.fd(), POLLIN, 0});
    // Added last, so that fds[i] belongs to m_sockets[i] for the entries before it.
    fds.push_back({m_wakeFd, POLLIN, 0});

    while (!m_stopping) {
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds.back().revents != 0)
            break;
        for (std::size_t i = 0; i + 1 < fds.size() && !m_stopping; ++i) {
            if (fds[i].revents == 0)
                continue;
            auto datagram = receiveDatagram(fds[i].fd, static_cast<std::size_t>(BufferSize), false);
            if (!datagram || datagram->bytes.empty() || datagram->truncated)
                continue;
            deliver(*datagram, m_bound[m_sockets[i].binding]);
        }
    }
}

void TIdUDPServer::deliver(Datagram& datagram, const TIdSocketHandle& binding)
{
    TMemoryStream data(std::move(datagram.bytes));
    TIdSocketHandle handle = binding;
    handle.PeerIP = datagram.peerIP;
    handle.PeerPort = datagram.peerPort;
    if (!ThreadedEvent) {
        // run() returns only when the handler has finished or can no longer start, so the captured
        // references stay valid.
        m_sync.run([&] { DoUDPRead(data, handle); });
        return;
    }
    // An exception leaving the thread function would end the process.
    try {
        DoUDPRead(data, handle);
    } catch (const std::exception& e) {
        std::cerr << "datagram handler failed: " << e.what() << '\n';
    }
}

void TIdUDPServer::DoUDPRead(TStream& AData, TIdSocketHandle& ABinding)
{
    if (OnUDPRead)
        OnUDPRead(*this, AData, ABinding);
}
