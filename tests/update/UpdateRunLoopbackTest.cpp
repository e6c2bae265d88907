// A whole run over real sockets: the run's server on loopback and modsim's module
// fetching from it as small boot loaders do, with every request sent twice, one
// client port for every file, and without final ACKs; and while outsiders hold
// every transfer they may.
#include "LoopbackModule.h"
#include "TestEventLoop.h"
#include "TftpTestSupport.h"
#include "update/Sha256.h"
#include "update/UpdateRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace update;
using namespace std::chrono_literals;
using tftptest::patternBytes;
using tftptest::TempDir;
using tftptest::writeFile;

namespace
{

std::string sha256Of(const std::string& bytes)
{
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hexDigest();
}

TEST(UpdateRunLoopback, EveryFileIsRecordedOnceWithWhatTheModuleAcknowledged)
{
    struct Case {
        std::vector<std::string> module;
        bool acknowledged;
    };
    const Case cases[] = {
        {{"--duplicate-requests"}, true},
        {{"--same-port"}, true},
        {{"--same-port", "--no-final-ack"}, false},
        {{"--duplicate-requests", "--same-port", "--no-final-ack"}, false},
    };
    // Around the block boundaries of 1428-byte blocks: empty, one block exactly, several.
    const std::map<std::string, std::string> files = {
        {"Image", patternBytes(70001, 1)},
        {"Firmware.img", patternBytes(1428, 2)},
        {"burnin.bin", ""},
        {"armboot.bin", patternBytes(3 * 1428 + 5, 3)},
        {"cod_control.dat", "table"},
        {"device_OK", "done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.module));
        TempDir firmware;
        for (const auto& [name, bytes] : files)
            writeFile(firmware / name, bytes);

        TestEventLoop loop;
        std::vector<RunEvent> events;
        std::mutex debugMutex; // dropped datagrams are told on the engine's listener thread
        std::vector<std::string> debugLines;
        UpdateRun run({.targets = {{"MOD-01", "127.0.0.1", "255.0.0.0", "127.0.0.1", LoopbackModule::kMac}},
                       .folder = firmware.path().string(),
                       .folderCheck = checkFolder(firmware.path().string()),
                       .hostAddress = "127.0.0.1",
                       .port = 0},
                      {.events = [&](const RunEvent& event) { events.push_back(event); },
                       .debug =
                           [&](std::string_view line) {
                               std::lock_guard lock(debugMutex);
                               debugLines.emplace_back(line);
                           },
                       .forgetNeighbour = [](const std::string&, const std::string&) {}},
                      loop);
        run.start();
        std::vector<std::string> options = c.module;
        options.insert(options.end(), {"--blksize", "1428"});
        LoopbackModule module(MODSIM_PATH, firmware.path().string(), run.boundPort(), options);
        module.send(LoopbackModule::updateCommand("127.0.0.1"));
        // A stranger meanwhile: refused, said on the debug channel, nothing to the run.
        transport::UdpSocket stranger;
        const std::string request = std::string("\0\1../etc/passwd\0octet\0", 22);
        stranger.sendTo("127.0.0.1", run.boundPort(), request.data(), request.size());
        ASSERT_TRUE(loop.runUntil([&] { return run.over(); }, 60s)) << module.log();
        {
            std::lock_guard lock(debugMutex);
            const std::string refused =
                "refused \"../etc/passwd\" to 127.0.0.1:" + std::to_string(stranger.localPort()) +
                ": not a firmware file";
            EXPECT_NE(std::find(debugLines.begin(), debugLines.end(), refused), debugLines.end());
        }
        EXPECT_TRUE(module.waitFor("update run: 6/6 files received intact")) << module.log();
        EXPECT_FALSE(run.serving()); // the port closes with the run

        const ModuleRun& result = run.modules()[0];
        EXPECT_EQ(result.state(), ModuleRun::State::Done) << result.failure();
        ASSERT_EQ(result.files().size(), files.size());
        for (const Transfer& file : result.files()) {
            SCOPED_TRACE(file.fileName);
            EXPECT_EQ(file.outcome, Transfer::Outcome::Complete);
            EXPECT_EQ(file.sha256, sha256Of(files.at(file.fileName)));
            // A one-block file's doubled request may come after its first transfer's
            // last block: the engine ends that transfer as delivered before the
            // module's ACK can come, and its twin never gets one.
            if (c.module.front() != "--duplicate-requests" || file.size > 1428) {
                EXPECT_EQ(file.acknowledged, c.acknowledged);
            }
        }
        EXPECT_EQ(result.stages().size(), 5u);
        for (const RunEvent& event : events) {
            if (const auto* ended = std::get_if<TransferEnded>(&event)) {
                EXPECT_TRUE(ended->repeat || ended->transfer.outcome == Transfer::Outcome::Complete)
                    << ended->transfer.fileName << ": " << ended->transfer.failure;
            }
        }
        const bool doubled = c.module.front() == "--duplicate-requests";
        EXPECT_EQ(result.repeats() > 0, doubled);
        const std::string json = run.report("lo");
        EXPECT_NE(json.find(R"("result": "success")"), std::string::npos) << json;
    }
}

// Hosts that are no module take every transfer they can, asking for the longest
// wait, and fall silent after the OACK: the module's requests are never refused.
TEST(UpdateRunLoopback, OutsidersHoldingEveryTransferTheyMayNeverGetTheModulesFilesRefused)
{
    TempDir firmware;
    for (const std::string name :
         {"Image", "Firmware.img", "burnin.bin", "armboot.bin", "cod_control.dat", "device_OK"})
        writeFile(firmware / name, patternBytes(5000, name.size()));
    TestEventLoop loop;
    std::vector<RunEvent> events;
    UpdateRun run(
        {.targets = {{"MOD-01", "127.0.0.1", "255.0.0.0", "127.0.0.1", LoopbackModule::kMac}},
         .folder = firmware.path().string(),
         .folderCheck = checkFolder(firmware.path().string()),
         .hostAddress = "127.0.0.1",
         .port = 0},
        {.events = [&](const RunEvent& event) { events.push_back(event); },
         .forgetNeighbour = [](const std::string&, const std::string&) {},
         .neighbourHardwareAddress = [](const std::string&) -> std::optional<std::string> { return std::nullopt; }},
        loop);
    run.start();
    const int port = run.boundPort();

    // 80 requesters on 10 addresses, each asking again every 100 ms while a transfer of theirs runs.
    std::vector<transport::UdpSocket> outsiders;
    for (int address = 2; address < 12; ++address) {
        for (int i = 0; i < 8; ++i) {
            outsiders.emplace_back().bind("127.0.0." + std::to_string(address), 0);
        }
    }
    constexpr char kRequest[] = "\0\1Image\0octet\0timeout\0"
                                "255\0blksize\0"
                                "1428";
    const std::string request(kRequest, sizeof kRequest); // with the last option's NUL
    std::atomic<bool> stop = false;
    std::atomic<int> oacks = 0;
    std::atomic<bool> timeoutGranted = false;
    std::thread holding([&] {
        for (int round = 0; round < 600 && !stop; ++round) { // a minute at most
            for (transport::UdpSocket& outsider : outsiders) {
                while (const auto datagram = transport::receiveDatagram(outsider.fd(), 2048, false)) {
                    if (datagram->bytes.size() < 2 || datagram->bytes[1] != 6)
                        continue; // a DATA left unanswered, or a refusal
                    ++oacks;
                    if (datagram->bytes.find("timeout") != std::string::npos)
                        timeoutGranted = true;
                    outsider.sendTo(datagram->peerIP, datagram->peerPort, "\0\4\0\0", 4);
                }
                outsider.sendTo("127.0.0.1", port, request.data(), request.size());
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto refusedBusy = [&](bool module) {
        return std::any_of(events.begin(), events.end(), [&](const RunEvent& event) {
            const auto* refused = std::get_if<RequestRefused>(&event);
            return refused && (refused->module != nullptr) == module &&
                   (refused->reason == RefusalReason::ServerBusy || refused->reason == RefusalReason::RequesterBusy);
        });
    };
    EXPECT_TRUE(loop.runUntil([&] { return refusedBusy(false); }, 10s)); // their pool is full

    LoopbackModule module(MODSIM_PATH, firmware.path().string(), port, {"--tftp-client", "modsim"});
    module.send(LoopbackModule::updateCommand("127.0.0.1"));
    loop.runUntil([&] { return run.over() || refusedBusy(true); }, 60s);
    stop = true;
    holding.join();
    ASSERT_TRUE(run.over()) << module.log();
    EXPECT_TRUE(module.waitFor("update run: 6/6 files received intact")) << module.log();
    EXPECT_EQ(run.modules()[0].state(), ModuleRun::State::Done) << run.modules()[0].failure();
    for (const RunEvent& event : events) {
        if (const auto* refused = std::get_if<RequestRefused>(&event)) {
            EXPECT_EQ(refused->module, nullptr) << refused->transfer.fileName << ": " << refused->transfer.failure;
        }
    }
    EXPECT_GT(oacks, 0);
    EXPECT_FALSE(timeoutGranted); // an outsider's wait is the server's own
}

} // namespace
