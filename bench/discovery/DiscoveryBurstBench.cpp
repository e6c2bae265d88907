// How long the main window takes to list a burst of discovery replies, and how
// many of them it lists. Runs offscreen in a private virtual LAN with one
// simulated module that answers a search with --replies replies at once.
//   discovery_burst_bench [--replies N] [--runs R]
#include "Application.h"
#include "MainWindow.h"
#include "SortedListView.h"
#include "VirtualLan.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ziredozo Doreza Vivuduv"));
    const QStringList args = QApplication::arguments();
    auto option = [&](const QString& name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const int replies = option("--replies", 10000);
    const int runs = option("--runs", 3);

    if (const auto why = VirtualLan::unavailableReason()) {
        std::fprintf(stderr, "discovery_burst_bench: %s\n", why->c_str());
        return 1;
    }
    VirtualLan lan(1);
    NamespaceScope inHost(lan.hostNamespace());
    QProcess modsim;
    modsim.start(ZDV_MODSIM, {"--lan", QString::fromStdString(lan.hostNamespace()).chopped(5), "--count", "1",
                              "--burst", QString::number(replies)});
    QByteArray log;
    if (!QTest::qWaitFor([&] { return (log += modsim.readAll()).contains("ready"); }, 10000)) {
        std::fprintf(stderr, "discovery_burst_bench: modsim did not start\n");
        return 1;
    }

    MainWindow mainWindow;
    std::printf("replies per search: %d\n", replies);
    std::printf("%-4s %12s %10s\n", "run", "listed", "ms");
    std::vector<qint64> times;
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        mainWindow.controls().searchButton->click();
        // Until every reply is listed, or the replies stop coming for two seconds.
        int listed = 0;
        qint64 lastGrowth = 0;
        while (listed < replies && clock.elapsed() - lastGrowth < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (mainWindow.controls().deviceList->rowCount() != listed) {
                listed = mainWindow.controls().deviceList->rowCount();
                lastGrowth = clock.elapsed();
            }
        }
        const qint64 ms = listed == replies ? clock.elapsed() : lastGrowth;
        times.push_back(ms);
        std::printf("%-4d %12d %10lld\n", run, listed, static_cast<long long>(ms));
        std::fflush(stdout);
    }
    std::sort(times.begin(), times.end());
    std::printf("median: %lld ms\n", static_cast<long long>(times[times.size() / 2]));
    modsim.terminate();
    modsim.waitForFinished();
    return 0;
}
