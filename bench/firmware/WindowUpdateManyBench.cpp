// The window updating many simulated modules in one run, beside zdv updating the
// same modules in the same private virtual LAN right after it. Prints, per run, the
// window's wall time from "Update Firmware" to the run's end, the longest the UI
// thread went without serving its event loop meanwhile, zdv's wall time (its
// search wait included, and without it), the ratio, and how many module runs
// ended with every file intact at the module.
//   window_update_many [--modules N] [--runs R] [--flash-ms MS]     (root: the virtual LAN)
#include "UiStallMeter.h"
#include "VirtualLan.h"
#include "WindowBench.h"
#include "app/MainWindow.h"
#include "platform/SortedListView.h"
#include "transport/ChildProcess.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kZdvWaitSeconds = 1.0;

// The firmware of zdv's update bench: random bytes, stage files of 2 MiB, 1 MiB and 128 KiB.
void writeFirmware(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::mt19937 random(7);
    const std::vector<std::pair<const char*, std::size_t>> files = {{"Image", 2u << 20},
                                                                    {"Firmware.img", 1u << 20},
                                                                    {"burnin.bin", 128u << 10},
                                                                    {"armboot.bin", 128u << 10},
                                                                    {"cod_control.dat", 128u << 10}};
    for (const auto& [name, size] : files) {
        std::string bytes(size, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    std::ofstream(folder / "device_OK") << "update done\n";
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main(int argc, char* argv[])
{
    const WindowBench bench("window_update_many", argc, argv);
    const int modules = bench.option("--modules", 20);
    const int runs = bench.option("--runs", 1);
    const int flashMs = bench.option("--flash-ms", 200);
    if (!bench.lanAvailable())
        return 1;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("window_update_many." + std::to_string(::getpid()));
    writeFirmware(folder);

    VirtualLan lan(modules);
    NamespaceScope inHost(lan.hostNamespace());
    // The modules log every datagram: into a file, which nobody has to drain while the window runs.
    const std::string modsimLog = (folder / "modsim.log").string();
    transport::ChildProcess modsim({ZDV_MODSIM, "--lan", lan.name(), "--count", std::to_string(modules), "--firmware",
                                    folder.string(), "--blksize", "1428", "--flash-ms", std::to_string(flashMs)},
                                   modsimLog);
    const auto modsimSaid = [&] {
        std::ifstream log(modsimLog);
        return std::string(std::istreambuf_iterator<char>(log), {});
    };
    if (!QTest::qWaitFor([&] { return modsimSaid().find("modules ready") != std::string::npos; }, 10'000)) {
        std::fprintf(stderr, "window_update_many: modsim did not start\n%s", modsimSaid().c_str());
        return 1;
    }
    UiStallMeter stalls;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        // A window of its own for each run: zdv needs the reply port the window listens on.
        auto mainWindow = std::make_unique<app::MainWindow>(
            app::StartOptions{.adapter = std::nullopt, .firmwareFolder = folder.string()});
        mainWindow->show();
        const app::MainWindowControls& c = mainWindow->controls();
        c.searchButton->click();
        if (!QTest::qWaitFor([&] { return c.updateList->rowCount() == modules; }, 10'000)) {
            std::fprintf(stderr, "window_update_many: %d of %d modules listed\n", c.updateList->rowCount(), modules);
            return 1;
        }
        std::vector<std::string> targets;
        for (const discovery::Answer& answer : c.updateList->answers().answers())
            targets.push_back(answer.row.mac);
        c.updateList->selectAll();

        const std::size_t intactBefore = occurrences(modsimSaid(), "6/6 files received intact");
        stalls.restart();
        const auto windowStart = std::chrono::steady_clock::now();
        c.updateButton->click();
        if (!QTest::qWaitFor([&] { return !mainWindow->firmwareUpdate().running(); }, 600'000))
            std::fprintf(stderr, "window_update_many: the window's run did not end within ten minutes\n");
        const double windowSeconds = secondsSince(windowStart);
        const qint64 longestStall = stalls.longestStallMs();
        const auto* report = mainWindow->firmwareUpdate().fileServing().run();
        const bool windowDone = report && report->over() && report->record().allDone();
        // The modules log their last file a moment after the host has sent it.
        const auto intactSince = [&](std::size_t before) {
            const bool all = QTest::qWaitFor(
                [&] { return occurrences(modsimSaid(), "6/6 files received intact") >= before + modules; }, 10'000);
            if (!all)
                std::fprintf(stderr, "window_update_many: not every module has its files intact\n");
            return occurrences(modsimSaid(), "6/6 files received intact") - before;
        };
        const std::size_t windowIntact = intactSince(intactBefore);
        mainWindow.reset();

        std::vector<std::string> zdv = {ZDV_PATH,    "update", "--firmware", folder.string(),
                                        "--timeout", "60",     "--wait",     std::to_string(kZdvWaitSeconds)};
        zdv.insert(zdv.end(), targets.begin(), targets.end());
        const auto zdvStart = std::chrono::steady_clock::now();
        const std::string zdvLog = (folder / "zdv.log").string();
        transport::ChildProcess child(zdv, zdvLog);
        const std::optional<transport::ChildExit> exit = child.wait(std::chrono::minutes(10));
        const double zdvSeconds = secondsSince(zdvStart);
        const std::size_t zdvIntact = intactSince(intactBefore + windowIntact);
        const bool zdvDone = exit && exit->signal == 0 && exit->status == 0;
        failures += (windowDone ? 0 : 1) + (zdvDone ? 0 : 1);
        if (!zdvDone) {
            std::ifstream log(zdvLog);
            std::fprintf(stderr, "window_update_many: zdv failed:\n%s",
                         std::string(std::istreambuf_iterator<char>(log), {}).c_str());
        }

        const double zdvRun = zdvSeconds - kZdvWaitSeconds;
        std::printf("run %d, %d modules: window %.2f s (longest UI stall %lld ms, %zu/%d modules with every file "
                    "intact%s); zdv %.2f s, %.2f s without its %.0f s search wait (%zu/%d intact%s); "
                    "window / zdv without its wait %.2f\n",
                    run, modules, windowSeconds, static_cast<long long>(longestStall), windowIntact, modules,
                    windowDone ? "" : ", RUN NOT DONE", zdvSeconds, zdvRun, kZdvWaitSeconds, zdvIntact, modules,
                    zdvDone ? "" : ", ZDV FAILED", windowSeconds / zdvRun);
        std::fflush(stdout);
    }
    modsim.terminate();
    modsim.wait(std::chrono::seconds(10));
    std::filesystem::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
