// An update run under a flood: for --seconds, one host of a private virtual LAN
// sends TFTP read requests with 8000-byte names to the window's TFTP server and
// another sends 8000-byte datagrams to its reply port, as fast as they are taken.
// Prints the resident size at the start, its peak and at the end, the characters
// in both logs, and how late the window's event loop ran a 100 ms timer (median,
// 99th percentile, worst): the window stays usable while that stays small.
//   update_flood_bench [--seconds S]        (root: the virtual LAN)
#include "VirtualLan.h"
#include "WindowBench.h"
#include "app/MainWindow.h"
#include "firmware/ProgramDirectory.h"
#include "platform/LogView.h"
#include "protocol/DiscoveryReply.h"
#include "transport/UdpSocket.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Sends copies of one datagram from a module namespace until told to stop; returns how many went.
void flood(const VirtualLan& lan, int module, int port, const std::string& datagram, const std::atomic<bool>& stop,
           std::atomic<long>& sent)
{
    VirtualLan::enter(lan.moduleNamespace(module));
    transport::UdpSocket socket;
    socket.bind(VirtualLan::moduleAddress(module), 0);
    while (!stop.load()) {
        try {
            socket.sendTo(VirtualLan::hostAddress(), port, datagram.data(), datagram.size());
            ++sent;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50)); // bounded: at most 20,000 a second
    }
}

std::string tftpRequest(const std::string& name)
{
    return std::string("\0\1", 2) + name + '\0' + "octet" + '\0';
}
} // namespace

int main(int argc, char* argv[])
{
    const WindowBench bench("update_flood_bench", argc, argv);
    const int seconds = bench.option("--seconds", 60);
    if (!bench.lanAvailable())
        return 1;
    for (const char* name : {"Firmware.img", "device_OK"})
        std::ofstream(firmware::programFile(name)) << "firmware";

    VirtualLan lan(2);
    NamespaceScope inHost(lan.hostNamespace());
    app::MainWindow mainWindow;
    mainWindow.show();
    // A module that no host of the LAN plays: the command names it, and the server listens.
    mainWindow.discovery().takeInReply(protocol::buildDiscoveryReply(
        {"BENCH", VirtualLan::moduleAddress(1), "255.255.255.0", VirtualLan::hostAddress(), "02-00-00-00-00-99", ""}));
    mainWindow.firmwareUpdate().start();
    const long startKiB = residentKiB();

    std::atomic<bool> stop{false};
    std::atomic<long> requests{0};
    std::atomic<long> datagrams{0};
    std::thread tftpFlood(flood, std::cref(lan), 1, 69, tftpRequest(std::string(8000, 'n')), std::cref(stop),
                          std::ref(requests));
    std::thread replyFlood(flood, std::cref(lan), 2, 8002, std::string(8000, 'r'), std::cref(stop),
                           std::ref(datagrams));

    std::vector<qint64> lateness;
    long peakKiB = startKiB;
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 100;
    QTimer beat;
    beat.setInterval(100);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        lateness.push_back(std::max<qint64>(clock.elapsed() - expected, 0));
        expected = clock.elapsed() + 100;
        peakKiB = std::max(peakKiB, residentKiB());
        if (clock.elapsed() >= seconds * 1000LL)
            QCoreApplication::quit();
    });
    beat.start();
    QCoreApplication::exec();
    stop = true;
    tftpFlood.join();
    replyFlood.join();

    std::sort(lateness.begin(), lateness.end());
    const auto percentile = [&](double p) {
        return lateness.empty() ? 0 : lateness[static_cast<std::size_t>(p * static_cast<double>(lateness.size() - 1))];
    };
    std::printf("flood of %d s: %ld TFTP requests with 8000-byte names, %ld 8000-byte datagrams to the reply port\n",
                seconds, requests.load(), datagrams.load());
    std::printf("resident: %.1f MiB at the start, %.1f MiB at the peak, %.1f MiB at the end\n", startKiB / 1024.0,
                peakKiB / 1024.0, residentKiB() / 1024.0);
    std::printf("logs: update %lld characters, replies %lld (limit %lld each)\n",
                static_cast<long long>(mainWindow.controls().updateLog->toPlainText().size()),
                static_cast<long long>(mainWindow.controls().replyLog->toPlainText().size()),
                static_cast<long long>(platform::LogView::kDefaultCharacterLimit));
    std::printf("event loop lateness of a 100 ms timer: median %lld ms, 99th percentile %lld ms, worst %lld ms\n",
                static_cast<long long>(percentile(0.5)), static_cast<long long>(percentile(0.99)),
                static_cast<long long>(lateness.empty() ? 0 : lateness.back()));
    for (const char* name : {"Firmware.img", "device_OK"})
        std::filesystem::remove(firmware::programFile(name));
    return 0;
}
