// What a flood on the reply port does to the main window: resident memory against
// idle, the longest UI stall, and how soon a genuine reply is taken in after it.
// Runs offscreen in a private virtual LAN; one module floods the host with 8 KB
// datagrams and distinct forged replies, alternately, for --seconds.
//   discovery_flood_bench [--seconds S]
#include "UiStallMeter.h"
#include "VirtualLan.h"
#include "WindowBench.h"
#include "app/MainWindow.h"
#include "platform/LogView.h"
#include "platform/SortedListView.h"
#include "protocol/DiscoveryReply.h"
#include "transport/UdpSocket.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace
{

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string forgedReply(long n)
{
    char id[24];
    std::snprintf(id, sizeof id, "F%07ld", n % 10'000'000);
    char mac[24];
    std::snprintf(mac, sizeof mac, "02-00-%02lX-%02lX-%02lX-%02lX", (n >> 24) & 0xFF, (n >> 16) & 0xFF, (n >> 8) & 0xFF,
                  n & 0xFF);
    return protocol::buildDiscoveryReply({id, "10.99.0.11", "255.255.255.0", "10.99.0.1", mac, ""});
}

// Serves the event loop for a while, as the program's own loop does.
void serveFor(qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char* argv[])
{
    const WindowBench bench("discovery_flood_bench", argc, argv);
    const int seconds = bench.option("--seconds", 60);
    if (!bench.lanAvailable())
        return 1;
    VirtualLan lan(2);
    NamespaceScope inHost(lan.hostNamespace());
    app::MainWindow mainWindow;
    mainWindow.show();
    long takenIn = 0;
    QObject::connect(&mainWindow.discovery(), &devices::DeviceDiscovery::datagramTakenIn, [&takenIn] { ++takenIn; });
    serveFor(2000);
    const double idle = residentMegabytes();

    std::atomic<bool> flooding{true};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        VirtualLan::enter(lan.moduleNamespace(1));
        transport::UdpSocket socket;
        const std::string junk(8192, 'j');
        QElapsedTimer clock;
        clock.start();
        for (long n = 0; clock.elapsed() < seconds * 1000LL && n < 200'000'000; ++n) {
            const std::string bytes = n % 2 ? forgedReply(n / 2) : junk;
            try {
                socket.sendTo(VirtualLan::hostAddress(), protocol::kReplyPort, bytes.data(), bytes.size());
                ++sent;
            } catch (const std::exception&) {
            }
        }
        flooding = false;
    });
    UiStallMeter stalls;
    double peak = idle;
    while (flooding) {
        serveFor(100);
        peak = std::max(peak, residentMegabytes());
    }
    flood.join();
    const qint64 longestStall = stalls.longestStallMs();

    std::optional<transport::UdpSocket> genuine;
    {
        NamespaceScope inModule(lan.moduleNamespace(2));
        genuine.emplace();
    }
    const std::string reply =
        protocol::buildDiscoveryReply({"GENUINE", "10.99.0.12", "255.255.255.0", "10.99.0.1", "00-1A-2B-00-00-02", ""});
    genuine->sendTo(VirtualLan::hostAddress(), protocol::kReplyPort, reply.data(), reply.size());
    QElapsedTimer sinceFlood;
    sinceFlood.start();
    // Its log line comes last once it is taken in (listed, or left out of a full list).
    const QTextDocument* replyLog = mainWindow.controls().replyLog->document();
    while (!replyLog->lastBlock().text().startsWith(QStringLiteral("GENUINE")) && sinceFlood.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const qint64 genuineMs = sinceFlood.elapsed();
    peak = std::max(peak, residentMegabytes());

    std::printf("flood of %d s: %ld datagrams sent (half 8 KB, half distinct replies), %ld taken in\n", seconds,
                sent.load(), takenIn);
    std::printf("resident memory: idle %.1f MB, peak %.1f MB (+%.1f MB), after %.1f MB\n", idle, peak, peak - idle,
                residentMegabytes());
    std::printf("longest UI stall during the flood: %lld ms\n", static_cast<long long>(longestStall));
    std::printf("rows: %d and %d; the genuine reply after the flood taken in after %lld ms\n",
                mainWindow.controls().deviceList->rowCount(), mainWindow.controls().updateList->rowCount(),
                static_cast<long long>(genuineMs));
    return 0;
}
