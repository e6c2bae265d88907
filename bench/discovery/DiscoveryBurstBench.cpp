// How long the main window takes to take in a burst of distinct discovery replies,
// how many it takes in and lists, and the longest the UI thread stalls meanwhile.
// Runs offscreen in a private virtual LAN with one simulated module that answers a
// search with --replies replies at once.
//   discovery_burst_bench [--replies N] [--runs R]
#include "UiStallMeter.h"
#include "VirtualLan.h"
#include "WindowBench.h"
#include "app/MainWindow.h"
#include "devices/DeviceDiscovery.h"
#include "platform/SortedListView.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[])
{
    const WindowBench bench("discovery_burst_bench", argc, argv);
    const int replies = bench.option("--replies", 10000);
    const int runs = bench.option("--runs", 3);
    if (!bench.lanAvailable())
        return 1;
    VirtualLan lan(1);
    NamespaceScope inHost(lan.hostNamespace());
    QProcess modsim;
    modsim.start(ZDV_MODSIM,
                 {"--lan", QString::fromStdString(lan.name()), "--count", "1", "--burst", QString::number(replies)});
    QByteArray log;
    if (!QTest::qWaitFor([&] { return (log += modsim.readAll()).contains("ready"); }, 10000)) {
        std::fprintf(stderr, "discovery_burst_bench: modsim did not start\n");
        return 1;
    }

    app::MainWindow mainWindow;
    // Every datagram that reaches the window's handler is taken in: listed, or left out of a full list.
    int takenIn = 0;
    QObject::connect(&mainWindow.discovery(), &devices::DeviceDiscovery::datagramTakenIn, [&takenIn] { ++takenIn; });
    UiStallMeter stalls;
    std::printf("distinct replies per search: %d (a list shows at most %d)\n", replies,
                static_cast<int>(discovery::AnswerList::kLimit));
    std::printf("%-4s %10s %8s %8s %16s\n", "run", "taken in", "listed", "ms", "longest stall ms");
    std::vector<qint64> times;
    for (int run = 1; run <= runs; ++run) {
        takenIn = 0;
        QElapsedTimer clock;
        clock.start();
        stalls.restart();
        mainWindow.controls().searchButton->click();
        // Until every reply is taken in, or the replies stop coming for two seconds.
        int seen = 0;
        qint64 lastGrowth = 0;
        while (takenIn < replies && clock.elapsed() - lastGrowth < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (takenIn != seen) {
                seen = takenIn;
                lastGrowth = clock.elapsed();
            }
        }
        const qint64 ms = takenIn == replies ? clock.elapsed() : lastGrowth;
        times.push_back(ms);
        std::printf("%-4d %10d %8d %8lld %16lld\n", run, takenIn, mainWindow.controls().deviceList->rowCount(),
                    static_cast<long long>(ms), static_cast<long long>(stalls.longestStallMs()));
        std::fflush(stdout);
    }
    std::sort(times.begin(), times.end());
    std::printf("median: %lld ms\n", static_cast<long long>(times[times.size() / 2]));
    modsim.terminate();
    modsim.waitForFinished();
    return 0;
}
