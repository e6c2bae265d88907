// A whole run over real sockets: the run's server on loopback and modsim's module
// fetching from it as small boot loaders do, with every request sent twice, one
// client port for every file, and without final ACKs.
#include "LoopbackModule.h"
#include "TestEventLoop.h"
#include "TftpTestSupport.h"
#include "update/Sha256.h"
#include "update/UpdateRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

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

} // namespace
