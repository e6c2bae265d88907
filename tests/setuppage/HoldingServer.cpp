/*
 * Takes connections and reads them only when a method is called, without blocking and without a
 * thread of its own. Connections stay in the list until destruction, so the count never falls.
 */
#include "HoldingServer.h"

#include <cerrno>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

HoldingServer::HoldingServer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The zeroed address means every local address.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(80);
    const int on = 1;
    if (m_listenFd < 0 || ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(m_listenFd, 16) != 0)
        throw std::runtime_error("the holding server cannot listen on port 80");
}

HoldingServer::~HoldingServer()
{
    for (const int fd : m_connections)
        ::close(fd);
    ::close(m_listenFd);
}

int HoldingServer::connections()
{
    for (int fd; (fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
        m_connections.push_back(fd);
    return static_cast<int>(m_connections.size());
}

bool HoldingServer::requestSeen()
{
    connections();
    char byte;
    // Peeking leaves the bytes in place, and once true the answer stays true.
    for (const int fd : m_connections)
        m_requestSeen = m_requestSeen || ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    return m_requestSeen;
}

bool HoldingServer::allClosedByPeer()
{
    if (connections() == 0)
        return false;
    char buffer[4096];
    for (const int fd : m_connections) {
        ssize_t got;
        // Waiting bytes must be drained before the end of the stream shows as 0. This takes them
        // from requestSeen(), hence the flag set here.
        while ((got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            m_requestSeen = true;
        // A reset counts as closed too.
        if (got < 0 && errno != ECONNRESET)
            return false; // still open, nothing more sent
    }
    return true;
}
