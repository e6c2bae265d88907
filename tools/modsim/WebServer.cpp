/*
 * Serves a few small HTML pages over HTTP/1.0 from one background thread. The constructor binds
 * the listening socket before starting the thread, so a caller learns of a failure at once and can
 * read the port. The thread polls a stop event, the listener and the open connections; each
 * connection collects a request, gets one complete response and is closed. The module ID and the
 * request counts are shared with other threads under m_mutex.
 */
#include "WebServer.h"

#include "DatagramLog.h"
#include "transport/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace modsim
{

namespace
{

constexpr std::size_t kMaxConnections = 32;
constexpr std::size_t kMaxRequest = 8192;
constexpr auto kConnectionTime = std::chrono::seconds(5);
constexpr char kRootPath[] = "/";
constexpr char kSecondPath[] = "/network.html";
constexpr char kRedirectPath[] = "/redirect?"; // followed by the address to send the browser to

// The ID is 8-bit text from the module's settings, sent as Latin-1.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Each input character is looked at once, so the ampersand of an inserted entity is not
        // escaped again: "A&B" becomes "A&amp;B".
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string page(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"iso-8859-1\"><title>" + title + "</title></head>\n<body><h1>" +
           title + "</h1>\n" + body + "\n</body></html>\n";
}

// Each line in extraHeaders must end with its own CRLF, because Content-Length follows it
// directly. The length counts bytes, which equals characters in Latin-1.
std::string response(const char* status, const std::string& body, const std::string& extraHeaders = {})
{
    return std::string("HTTP/1.0 ") + status +
           "\r\nContent-Type: text/html; charset=iso-8859-1\r\nCache-Control: no-store\r\nConnection: close\r\n" +
           extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string peerOf(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return "?";
    return transport::formatIPv4(address.sin_addr);
}

} // namespace

// An empty out means the request is still being read; once it is filled, the connection only
// sends, and sent marks how much of it has gone. The deadline is set on accepting and is not
// extended by progress, so a slow peer cannot hold its slot.
struct WebServer::Connection {
    int fd;
    std::chrono::steady_clock::time_point deadline;
    std::string in;
    std::string out;
    std::size_t sent = 0;
};

WebServer::WebServer(const std::string& listenIP, int port, std::string moduleId, DatagramLog& log, std::string logName)
    : m_log(log), m_logName(std::move(logName)), m_moduleId(std::move(moduleId))
{
    const auto address = transport::parseIPv4(listenIP);
    if (!address)
        throw std::runtime_error("web pages: not an address: " + listenIP);
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr = *address;
    socklen_t size = sizeof local;
    const int on = 1;
    if (m_listenFd < 0 || m_stopFd < 0 || ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        // The error text is taken before the close calls, which may change errno. The descriptors
        // are closed by hand here because a constructor that throws does not run the destructor.
        const std::string reason = std::strerror(errno);
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        if (m_stopFd >= 0)
            ::close(m_stopFd);
        throw std::runtime_error("web pages: cannot listen on port " + std::to_string(port) + ": " + reason);
    }
    // getsockname has overwritten local with the bound address, so this is the real port even when
    // 0 was asked for. It is stored before the thread starts.
    m_port = ntohs(local.sin_port);
    m_thread = std::thread([this] { serve(); });
}

WebServer::~WebServer()
{
    const std::uint64_t one = 1;
    if (::write(m_stopFd, &one, sizeof one) < 0) {
        // An eventfd write only fails on overflow, far beyond one call.
    }
    // The thread polls both descriptors until it ends, so they are closed only after the join.
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_stopFd);
}

void WebServer::setModuleId(std::string id)
{
    std::lock_guard lock(m_mutex);
    m_moduleId = std::move(id);
}

int WebServer::requests(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    // A lookup with find leaves the map unchanged for a path that was never requested.
    const auto found = m_requests.find(path);
    return found == m_requests.end() ? 0 : found->second;
}

void WebServer::serve()
{
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // Expired connections go before the poll set is built, so every deadline used below is
        // still ahead of now.
        std::erase_if(connections, [now](const Connection& c) {
            const bool expired = c.deadline <= now;
            if (expired)
                ::close(c.fd);
            return expired;
        });
        // Slot 0 is the stop event, slot 1 the listener, and connection i has slot i + 2. At 32
        // connections the listener is polled for nothing, so new clients wait in the kernel's
        // queue until a slot frees up.
        fds.assign({{m_stopFd, POLLIN, 0},
                    {m_listenFd, static_cast<short>(connections.size() < kMaxConnections ? POLLIN : 0), 0}});
        auto wait = std::chrono::milliseconds(1000);
        for (const Connection& c : connections) {
            fds.push_back({c.fd, static_cast<short>(c.out.empty() ? POLLIN : POLLOUT), 0});
            // The poll ends at the nearest deadline, or after one second at the latest. Rounding
            // up matters: 0.4 ms left becomes 1 ms, where rounding down would give 0 and make the
            // loop spin until the deadline.
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now));
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            break;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (fds[i + 2].revents && !readRequest(connections[i])) {
                ::close(connections[i].fd);
                // Closed connections are only marked here, since erasing one would shift the rest
                // away from their slots in fds. New ones are accepted after this loop for the same
                // reason: they have no slot yet.
                connections[i].fd = -1;
            }
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
        if (fds[1].revents) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0)
                connections.push_back({fd, std::chrono::steady_clock::now() + kConnectionTime, {}, {}});
        }
    }
    for (const Connection& c : connections)
        ::close(c.fd);
}

bool WebServer::readRequest(Connection& c)
{
    // A request that completes in this call falls through to the send below, so a short answer
    // usually needs no further round of poll.
    if (c.out.empty()) {
        char buffer[4096];
        const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero bytes means the peer closed its side before finishing the request, which ends the
        // connection. A read that would block or was interrupted keeps it for the next round.
        if (got <= 0)
            return got < 0 && (errno == EAGAIN || errno == EINTR);
        c.in.append(buffer, static_cast<std::size_t>(got));
        const std::size_t end = c.in.find("\r\n\r\n");
        // The blank line ending the headers may arrive split over several reads, so the whole
        // buffer is searched each time. The limit is tested after appending: 8192 bytes without a
        // blank line still wait for more, 8193 are refused.
        if (end == std::string::npos) {
            if (c.in.size() <= kMaxRequest)
                return true;
            c.out = response("413 Request Too Large", page("request too large", ""));
        } else {
            // Only the request line is used; the headers are read just to find where they end.
            c.out = answer(c.in.substr(0, c.in.find("\r\n")), peerOf(c.fd));
        }
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of SIGPIPE. A
    // partial send advances c.sent, and the next POLLOUT continues from there.
    const ssize_t sent = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0)
        return errno == EAGAIN || errno == EINTR;
    c.sent += static_cast<std::size_t>(sent);
    return c.sent < c.out.size();
}

std::string WebServer::answer(const std::string& requestLine, const std::string& peer)
{
    // For "GET /network.html HTTP/1.0" the spaces are at 3 and 17, giving the 13 characters
    // between them. A line without a second space is not accepted as a GET.
    const std::size_t pathStart = requestLine.find(' ');
    const std::size_t pathEnd = requestLine.find(' ', pathStart + 1);
    const bool isGet = requestLine.starts_with("GET ") && pathEnd != std::string::npos;
    const std::string path = isGet ? requestLine.substr(pathStart + 1, pathEnd - pathStart - 1) : std::string();
    std::string id;
    {
        // The lock covers only the copy of the ID and the count, so setModuleId() and requests()
        // never wait for page building. Unknown paths are counted too, and a query string is part
        // of the key.
        std::lock_guard lock(m_mutex);
        id = escaped(m_moduleId);
        if (isGet)
            ++m_requests[path];
    }
    std::string result;
    const char* status = "200 OK";
    if (path == kRootPath) {
        result = response(status, page("module " + id + " setup page",
                                       "<p><a id=\"next\" href=\"" + std::string(kSecondPath) +
                                           "\">Network settings</a></p>\n"
                                           "<p><button id=\"close\" onclick=\"window.close()\">Close</button></p>\n"
                                           "<div id=\"banner\" style=\"width:100%;height:240px;background:" +
                                           std::string(kBannerColour) + "\"></div>"));
    } else if (path == kSecondPath) {
        result = response(status, page("module " + id + " network page",
                                       "<p><a id=\"back\" href=\"" + std::string(kRootPath) + "\">Setup page</a></p>"));
    } else if (path.starts_with(kRedirectPath)) {
        status = "302 Found";
        // sizeof includes the terminating zero, so 11 - 1 = 10 characters are skipped and
        // "/redirect?abc" yields "abc".
        const std::string target = printable(path.substr(sizeof kRedirectPath - 1));
        result = response(status, page("moved", ""), "Location: " + target + "\r\n");
    } else {
        // Anything but a well-formed GET left path empty, which matches no page above and so ends
        // here as 405.
        status = isGet ? "404 Not Found" : "405 Method Not Allowed";
        result = response(status, page("not found", ""));
    }
    m_log.note(m_logName, "web " + printable(requestLine.substr(0, 200)) + " from " + peer + ": " + status);
    return result;
}

} // namespace modsim
