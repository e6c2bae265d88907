// Destroying a busy server: the destructor returns whatever its threads were doing.
#include "TestEventLoop.h"
#include "TftpTestSupport.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tftptest;
using namespace std::chrono_literals;

namespace
{

// A client that keeps asking for a file and acknowledges every block at once, so
// requests arrive, transfers start, run and end while the server goes away.
class BusyClient
{
  public:
    explicit BusyClient(int serverPort)
    {
        m_thread = std::thread([this, serverPort] {
            RawPeer peer;
            for (int sent = 0; m_running && sent < 1'000'000; ++sent) {
                peer.send(serverPort, request(1, "f"));
                while (const auto d = peer.receive(0))
                    if (opcodeOf(*d) == tftp::OpDATA)
                        peer.send(d->peerPort, ack(numberOf(*d)));
            }
        });
    }
    ~BusyClient()
    {
        m_running = false;
        m_thread.join();
    }

  private:
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

TEST(TftpServerLifetime, DestroyedOnTheUiThreadUnderRequestsAndReportsNeverHangs)
{
    Watchdog watchdog(240s, "destroying a busy TFTP server");
    TestEventLoop ui;
    std::size_t reported = 0;
    for (int round = 0; round < 150; ++round) {
        ServerHarness h(&ui);
        writeFile(h.dir() / "f", patternBytes(static_cast<std::size_t>(round % 3) * 700)); // one to three blocks
        h.start();
        BusyClient client(h.port());
        // Serve a few requests and reports, then destroy it a little later each round,
        // so the destruction meets the listener and the transfers at every step.
        ui.runUntil([&] { return h.completions().size() > static_cast<std::size_t>(round % 4); }, 2s);
        const auto destroyAt = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 50 * 10);
        while (std::chrono::steady_clock::now() < destroyAt) {
        }
        h.destroyServer();
        reported += h.completions().size();
    }
    EXPECT_GT(reported, 0u); // the rounds did serve: the destructions met real traffic
}

} // namespace
