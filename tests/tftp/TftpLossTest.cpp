// Transfers through a lossy path: a UDP relay of the test's own between the clients
// and the server drops, duplicates and reorders datagrams, driven by a seeded random
// generator (ZDV_TFTP_LOSS_SEED replays its sequence of impairments; which datagram
// meets which still depends on how the threads interleave). Whatever happens, a transfer that the
// server reports as a success must have moved the file whole and unchanged.
#include "TftpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <poll.h>
#include <random>

using namespace tftptest;

namespace
{

class LossyRelay
{
  public:
    struct Impairment {
        double loss = 0.01;
        double duplicate = 0.005;
        double reorder = 0.005;
    };

    LossyRelay(int serverPort, std::uint32_t seed, Impairment impairment)
        : m_serverPort(serverPort), m_random(seed), m_impairment(impairment)
    {
    }
    ~LossyRelay() { stop(); }

    // A path for one client: it sends to the returned front port; the server sees
    // the path's back port as its peer.
    std::pair<int, int> addPath()
    {
        auto& path = m_paths.emplace_back(std::make_unique<Path>());
        path->front.bind("127.0.0.1", 0);
        path->back.bind("127.0.0.1", 0);
        path->serverPort = m_serverPort;
        return {path->front.localPort(), path->back.localPort()};
    }

    int dropped = 0, duplicated = 0, reordered = 0; // read after stop()

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

  private:
    struct Held {
        bool present = false;
        std::string bytes;
        std::chrono::steady_clock::time_point since;
    };
    struct Path {
        transport::UdpSocket front, back;
        int clientPort = 0;
        int serverPort = 0; // the port of the server, then of the transfer
        Held heldToServer, heldToClient;
    };

    void forward(transport::UdpSocket& from, int port, const std::string& bytes, Held& held)
    {
        const double r = std::uniform_real_distribution<double>(0, 1)(m_random);
        const double loss = m_impairment.loss, dup = loss + m_impairment.duplicate,
                     reorder = dup + m_impairment.reorder;
        if (r < loss) {
            ++dropped;
            return;
        }
        if (r < reorder && r >= dup && !held.present) {
            ++reordered;
            held = {true, bytes, std::chrono::steady_clock::now()};
            return; // goes out after the next datagram of this direction
        }
        from.sendTo("127.0.0.1", port, bytes.data(), bytes.size());
        if (r >= loss && r < dup && ++duplicated)
            from.sendTo("127.0.0.1", port, bytes.data(), bytes.size());
        release(from, port, held);
    }

    static void release(transport::UdpSocket& from, int port, Held& held)
    {
        if (held.present) {
            from.sendTo("127.0.0.1", port, held.bytes.data(), held.bytes.size());
            held.present = false;
        }
    }

    void run()
    {
        std::vector<pollfd> fds;
        for (auto& path : m_paths) {
            fds.push_back({path->front.fd(), POLLIN, 0});
            fds.push_back({path->back.fd(), POLLIN, 0});
        }
        while (!m_stop) {
            ::poll(fds.data(), fds.size(), 5);
            const auto now = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < m_paths.size(); ++i) {
                Path& path = *m_paths[i];
                if ((fds[2 * i].revents & POLLIN) &&
                    transport::receiveDatagramInto(path.front.fd(), 70000, false, m_datagram)) {
                    path.clientPort = m_datagram.peerPort;
                    forward(path.back, path.serverPort, m_datagram.bytes, path.heldToServer);
                }
                if ((fds[2 * i + 1].revents & POLLIN) &&
                    transport::receiveDatagramInto(path.back.fd(), 70000, false, m_datagram)) {
                    path.serverPort = m_datagram.peerPort; // follow the transfer's own port
                    if (path.clientPort)
                        forward(path.front, path.clientPort, m_datagram.bytes, path.heldToClient);
                }
                // A held datagram that nothing followed goes out late rather than never.
                if (path.heldToServer.present && now - path.heldToServer.since > std::chrono::milliseconds(20))
                    release(path.back, path.serverPort, path.heldToServer);
                if (path.heldToClient.present && now - path.heldToClient.since > std::chrono::milliseconds(20))
                    release(path.front, path.clientPort, path.heldToClient);
            }
        }
    }

    int m_serverPort;
    std::mt19937 m_random;
    Impairment m_impairment;
    std::vector<std::unique_ptr<Path>> m_paths;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    transport::Datagram m_datagram; // reused for every datagram relayed
};

// A lock-step client that retransmits after 50 ms of silence; the server's immediate
// resend on a repeated ACK makes that recover a lost DATA quickly.
constexpr int kClientRetryMs = 50;
constexpr int kClientMaxSilentWaits = 200;

std::optional<std::string> lossyGet(int relayPort, const std::string& name)
{
    RawPeer socket;
    std::string last = request(1, name);
    socket.send(relayPort, last);
    std::string received;
    std::uint16_t expected = 1;
    int silent = 0;
    for (;;) {
        const auto d = socket.receive(expected == 1 ? 500 : kClientRetryMs);
        if (!d) {
            if (++silent > kClientMaxSilentWaits)
                return std::nullopt;
            socket.send(relayPort, last);
            continue;
        }
        if (opcodeOf(*d) == tftp::OpERROR)
            return std::nullopt;
        if (opcodeOf(*d) != tftp::OpDATA || numberOf(*d) != expected)
            continue;
        silent = 0;
        const std::string payload = payloadOf(*d);
        received += payload;
        last = ack(expected);
        socket.send(relayPort, last);
        ++expected;
        if (payload.size() < 512)
            break;
    }
    // Stay to acknowledge the last block again if our ACK was lost.
    while (auto d = socket.receive(2000)) {
        if (opcodeOf(*d) == tftp::OpDATA && numberOf(*d) == static_cast<std::uint16_t>(expected - 1))
            socket.send(relayPort, last);
    }
    return received;
}

// An RFC 7440 client asking for a window of 16 blocks: it acknowledges the last block
// of each window, or the last block in order as soon as one comes out of order, and
// again after 50 ms of silence.
std::optional<std::string> lossyWindowGet(int relayPort, const std::string& name)
{
    using namespace std::string_literals;
    constexpr std::uint16_t kWindow = 16;
    RawPeer socket;
    const std::string ask = request(1, name, "octet", "windowsize\00016\0"s);
    socket.send(relayPort, ask);
    std::string received;
    std::uint16_t inOrder = 0; // the last block received in order
    bool started = false, lastIn = false;
    int silent = 0, sinceAck = 0;
    auto acknowledge = [&] {
        socket.send(relayPort, ack(inOrder));
        sinceAck = 0;
    };
    while (!lastIn) {
        const auto d = socket.receive(started ? kClientRetryMs : 500);
        if (!d) {
            if (++silent > kClientMaxSilentWaits)
                return std::nullopt;
            if (started)
                acknowledge();
            else
                socket.send(relayPort, ask);
            continue;
        }
        silent = 0;
        if (opcodeOf(*d) == tftp::OpERROR)
            return std::nullopt;
        if (opcodeOf(*d) == tftp::OpOACK) {
            if (oackOptions(d->bytes).at("windowsize") != std::to_string(kWindow))
                return std::nullopt;
            started = true;
            acknowledge(); // ACK 0
            continue;
        }
        if (opcodeOf(*d) != tftp::OpDATA)
            continue;
        if (numberOf(*d) != static_cast<std::uint16_t>(inOrder + 1)) {
            acknowledge();
            continue;
        }
        const std::string payload = payloadOf(*d);
        received += payload;
        ++inOrder;
        lastIn = payload.size() < 512;
        if (++sinceAck == kWindow || lastIn)
            acknowledge();
    }
    // Stay to acknowledge the last block again if that ACK was lost.
    while (auto d = socket.receive(2000))
        if (opcodeOf(*d) == tftp::OpDATA)
            acknowledge();
    return received;
}

bool lossyPut(int relayPort, const std::string& name, const std::string& bytes)
{
    RawPeer socket;
    std::string pending = request(2, name);
    socket.send(relayPort, pending);
    std::uint16_t block = 0;
    std::size_t offset = 0;
    bool lastSent = false;
    int silent = 0;
    for (;;) {
        const auto d = socket.receive(block == 0 ? 500 : kClientRetryMs);
        if (!d) {
            if (++silent > kClientMaxSilentWaits)
                return false;
            socket.send(relayPort, pending);
            continue;
        }
        if (opcodeOf(*d) == tftp::OpERROR)
            return false;
        if (opcodeOf(*d) != tftp::OpACK || numberOf(*d) != block)
            continue;
        silent = 0;
        if (lastSent)
            return true;
        const std::string chunk = bytes.substr(offset, 512);
        offset += chunk.size();
        lastSent = chunk.size() < 512;
        pending = data(++block, chunk);
        socket.send(relayPort, pending);
    }
}

// The bytes of the upload whose stream this thread last let go of. Without a UI
// thread a transfer frees its stream and then reports, both on the transfer thread, so
// the report finds its own upload here.
thread_local std::string lastUpload;

// An upload kept in memory, handed to lastUpload when the engine frees it.
class KeptUpload final : public WatchedStream
{
  public:
    KeptUpload() : WatchedStream(nullptr) {}
    ~KeptUpload() override { lastUpload = bytes(); }
};

std::uint32_t seedOr(std::uint32_t fallback)
{
    std::uint32_t seed = fallback;
    if (const char* s = std::getenv("ZDV_TFTP_LOSS_SEED"))
        seed = static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    std::cout << "loss relay seed " << seed << " (ZDV_TFTP_LOSS_SEED replays it)\n";
    return seed;
}

// Starts the relay and runs client(i) for every path at once; then lets the
// transfers that repeated requests started end by their own timeouts, and stops
// the relay. Returns the client of each back port.
std::map<int, int> runClients(ServerHarness& h, LossyRelay& relay, const std::vector<std::pair<int, int>>& paths,
                              const std::function<void(int)>& client)
{
    relay.start();
    std::vector<std::thread> clients;
    for (int i = 0; i < static_cast<int>(paths.size()); ++i)
        clients.emplace_back(client, i);
    for (auto& c : clients)
        c.join();
    for (int i = 0; i < 600 && h.server().transferCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    relay.stop();
    std::map<int, int> clientOfBackPort;
    for (int i = 0; i < static_cast<int>(paths.size()); ++i)
        clientOfBackPort[paths[i].second] = i;
    return clientOfBackPort;
}

TEST(TftpLoss, NoSuccessIsReportedForAWrongOrShortFile)
{
    const std::uint32_t seed = seedOr(20261216);

    constexpr int kReads = 10, kWrites = 10;
    constexpr std::size_t kSize = 1u << 20;
    ServerHarness h;
    std::mutex uploadsMutex;
    std::map<std::size_t, std::string> uploads; // by the completion's index
    h.handlers.write = [](const tftp::FileRequest&) { return std::make_unique<KeptUpload>(); };
    h.handlers.transferFinished = [&](const tftp::TransferResult& result) {
        if (result.request.write) {
            std::lock_guard lock(uploadsMutex);
            uploads[h.completions().size()] = lastUpload;
        }
    };
    h.start();
    LossyRelay relay(h.port(), seed, {});
    std::vector<std::string> contents;
    std::vector<std::pair<int, int>> paths;
    for (int i = 0; i < kReads + kWrites; ++i) {
        contents.push_back(patternBytes(kSize, seed + static_cast<std::uint32_t>(i)));
        if (i < kReads)
            writeFile(h.dir() / ("r" + std::to_string(i)), contents.back());
        paths.push_back(relay.addPath());
    }
    std::vector<std::optional<std::string>> got(kReads);
    const std::map<int, int> clientOfBackPort = runClients(h, relay, paths, [&](int i) {
        if (i < kReads)
            got[i] = lossyGet(paths[i].first, "r" + std::to_string(i));
        else
            lossyPut(paths[i].first, "w" + std::to_string(i), contents[i]);
    });
    int successes = 0, failures = 0;
    const std::vector<Completion> completions = h.completions();
    for (std::size_t n = 0; n < completions.size(); ++n) {
        const Completion& c = completions[n];
        const int i = clientOfBackPort.at(c.peer.port);
        if (!c.success) {
            ++failures;
            continue;
        }
        ++successes;
        if (c.write) {
            std::lock_guard lock(uploadsMutex);
            EXPECT_TRUE(uploads.at(n) == contents[i]) << "upload " << i;
        } else {
            EXPECT_TRUE(got[i] && *got[i] == contents[i]) << "download " << i;
        }
    }
    std::cout << successes << " transfers succeeded, " << failures << " failed; relay dropped " << relay.dropped
              << ", duplicated " << relay.duplicated << ", reordered " << relay.reordered << " datagrams\n";
    EXPECT_GT(relay.dropped, 0);
    EXPECT_GT(relay.duplicated, 0);
    EXPECT_GT(relay.reordered, 0);
    EXPECT_GE(successes + failures, kReads + kWrites); // every client's transfer reported
    EXPECT_GT(successes, 0);
}

// Windows of 16 blocks through the same lossy path: a lost, doubled or late block or
// ACK costs a resend from the first block not acknowledged, never a wrong byte.
TEST(TftpLoss, WindowsArriveWholeOrNotAtAll)
{
    const std::uint32_t seed = seedOr(20261217);

    constexpr int kReads = 8;
    constexpr std::size_t kSize = 1u << 20;
    ServerHarness h;
    h.start();
    LossyRelay relay(h.port(), seed, {});
    std::vector<std::string> contents;
    std::vector<std::pair<int, int>> paths;
    for (int i = 0; i < kReads; ++i) {
        contents.push_back(patternBytes(kSize, seed + static_cast<std::uint32_t>(i)));
        writeFile(h.dir() / ("r" + std::to_string(i)), contents.back());
        paths.push_back(relay.addPath());
    }
    std::vector<std::optional<std::string>> got(kReads);
    const std::map<int, int> clientOfBackPort =
        runClients(h, relay, paths, [&](int i) { got[i] = lossyWindowGet(paths[i].first, "r" + std::to_string(i)); });
    int successes = 0, intact = 0;
    for (const Completion& c : h.completions()) {
        const int i = clientOfBackPort.at(c.peer.port);
        if (!c.success)
            continue;
        ++successes;
        EXPECT_TRUE(got[i] && *got[i] == contents[i]) << "download " << i;
    }
    for (int i = 0; i < kReads; ++i)
        intact += got[i] && *got[i] == contents[i] ? 1 : 0;
    std::cout << successes << " windowed transfers succeeded, " << intact << " files intact; relay dropped "
              << relay.dropped << ", duplicated " << relay.duplicated << ", reordered " << relay.reordered
              << " datagrams\n";
    EXPECT_GT(relay.dropped, 0);
    EXPECT_GT(relay.duplicated, 0);
    EXPECT_GT(relay.reordered, 0);
    EXPECT_GT(successes, kReads / 2);
}

} // namespace
