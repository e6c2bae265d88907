/*
 * Sends TFTP read requests to the LAN's host from client ports of its own, either at a steady pace
 * or as transfers that are begun and then left hanging. Both calls bind their sockets on the
 * caller's thread, hand them to a new background thread and return without waiting for answers.
 * Atomic counters let a test follow the progress from its own thread. The destructor sets the
 * shared stop flag and joins, because the threads use this object's members.
 */
#include "HostileHost.h"

#include "VirtualLan.h"
#include "transport/UdpSocket.h"

#include <memory>

using namespace std::chrono_literals;

namespace
{

// However long a test runs, the host stops by then.
constexpr auto kLongest = 60s;
constexpr int kServerPort = 69;
constexpr std::uint16_t kData = 3;
constexpr std::uint16_t kOack = 6;

std::string readRequest(const std::string& name, const std::string& options = {})
{
    // Lengths are explicit because the literals hold zero bytes, where a plain C string would end.
    // The name fw gives 0 1, "fw", 0, "octet", 0, then the options.
    return std::string("\0\1", 2) + name + std::string("\0octet\0", 7) + options;
}

std::uint16_t opcodeOf(const std::string& packet)
{
    // Big-endian; unsigned char keeps bytes above 127 from sign-extending. A packet too short for
    // an opcode gives 0, which matches neither kData nor kOack.
    return packet.size() < 2 ? 0
                             : static_cast<std::uint16_t>(static_cast<unsigned char>(packet[0]) << 8 |
                                                          static_cast<unsigned char>(packet[1]));
}

} // namespace

HostileHost::HostileHost(std::string nameSpace) : m_nameSpace(std::move(nameSpace)) {}

HostileHost::~HostileHost()
{
    m_stop = true;
    for (std::thread& thread : m_threads)
        thread.join();
}

void HostileHost::requestEvery(const std::string& address, const std::string& name, std::chrono::milliseconds every,
                               int ports)
{
    auto sockets = std::make_shared<std::vector<transport::UdpSocket>>();
    {
        // A socket stays in the network namespace it was created in, so only opening and binding
        // need the scope; the thread started below can send from wherever it runs.
        NamespaceScope inside(m_nameSpace);
        for (int i = 0; i < ports; ++i)
            sockets->emplace_back().bind(address, 0);
    }
    m_threads.emplace_back([this, sockets, request = readRequest(name), every] {
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        // Due times are multiples of the interval from the start, so one late send does not shift
        // the later ones. With 3 ports, requests 0 to 4 leave from sockets 0, 1, 2, 0, 1.
        for (std::size_t i = 0; !m_stop && next - start < kLongest; ++i, next += every) {
            std::this_thread::sleep_until(next);
            try {
                (*sockets)[i % sockets->size()].sendTo(VirtualLan::hostAddress(), kServerPort, request.data(),
                                                       request.size());
                ++m_sent;
            } catch (const std::exception&) {
                // The server's port is not open yet: the next request tries again.
            }
        }
    });
}

void HostileHost::holdTransfers(const std::vector<std::string>& addresses, int perAddress, const std::string& name)
{
    auto sockets = std::make_shared<std::vector<transport::UdpSocket>>();
    {
        NamespaceScope inside(m_nameSpace);
        for (const std::string& address : addresses)
            for (int i = 0; i < perAddress; ++i)
                sockets->emplace_back().bind(address, 0);
    }
    m_threads.emplace_back([this, sockets,
                            request = readRequest(name, std::string("timeout\0"
                                                                    "255\0",
                                                                    12))] {
        const auto start = std::chrono::steady_clock::now();
        for (transport::UdpSocket& socket : *sockets)
            socket.sendTo(VirtualLan::hostAddress(), kServerPort, request.data(), request.size());
        const std::string ackZero("\0\4\0\0", 4);
        for (transport::UdpSocket& socket : *sockets) {
            // The 2 s run from the start for all sockets together, not for each. Once they are
            // over the wait is 0 ms, which still picks up an answer already queued.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(start + 2s - std::chrono::steady_clock::now());
            if (transport::waitReadable(socket.fd(), static_cast<int>(std::max(left.count(), 0L)))) {
                const auto answer = transport::receiveDatagram(socket.fd(), 65536, false);
                const std::uint16_t opcode = answer ? opcodeOf(answer->bytes) : 0;
                if (opcode == kOack)
                    socket.sendTo(answer->peerIP, answer->peerPort, ackZero.data(), ackZero.size());
                // Without the option the server sends the first block at once: held all the same.
                m_held += opcode == kOack || opcode == kData ? 1 : 0;
            }
            // Counted after m_held, so when asked() reaches the number of ports, held() is final.
            ++m_asked;
        }
        // Silent from here on, with every port kept open.
        while (!m_stop && std::chrono::steady_clock::now() - start < kLongest)
            std::this_thread::sleep_for(20ms);
    });
}
