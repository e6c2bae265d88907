// A simulated module fetching its firmware: modsim as a process on loopback,
// the project's TFTP engine as the host, atftp, curl or modsim's own client as the module's.
#include "LoopbackModule.h"
#include "TftpTestSupport.h"
#include "protocol/Commands.h"
#include "protocol/DiscoveryReply.h"
#include "protocol/Ports.h"
#include "transport/UdpSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace std::chrono_literals;
using tftptest::patternBytes;
using tftptest::ServerHarness;
using tftptest::TempDir;
using tftptest::writeFile;

namespace
{

// The host side: the engine serving its folder on a free loopback port, with the
// names of the files requested, in order.
class Host
{
  public:
    // The handler is set before start(), so the first request is already recorded. It notes the
    // name and returns ServeFromRoot, which leaves the engine to send the file from the harness
    // folder or to refuse it. A request for a file that isn't there is therefore in the list too.
    Host()
    {
        m_harness.handlers.read = [this](const tftp::FileRequest& request) {
            std::lock_guard lock(m_mutex);
            m_requested.push_back(request.fileName);
            return tftp::ServeFromRoot{};
        };
        m_harness.start();
    }
    int port() const { return m_harness.port(); }
    void serve(const std::string& name, const std::string& bytes) { writeFile(m_harness.dir() / name, bytes); }
    // Returns a copy made under the lock, because the handler may append while a test compares.
    std::vector<std::string> requested()
    {
        std::lock_guard lock(m_mutex);
        return m_requested;
    }

  private:
    ServerHarness m_harness;
    std::mutex m_mutex;
    std::vector<std::string> m_requested;
};

// modsim's module 1 on loopback, fetching from the host's port.
class Module : public LoopbackModule
{
  public:
    // The firmware folder holds the module's own copies: they decide which stage files it asks
    // for, and what arrives is compared with them. The extra strings are further modsim options.
    Module(const TempDir& firmware, int tftpPort, std::vector<std::string> extra = {})
        : LoopbackModule(MODSIM_PATH, firmware.path().string(), tftpPort, std::move(extra))
    {
    }
};

} // namespace

TEST(FirmwareFetch, FetchesTheStageFilesItHasInStageOrderThenDeviceOK)
{
    // The text in started closes the line that modsim logs when a run begins. Where it ends in a
    // newline nothing more may follow on that line; the atftp row leaves the rest open.
    // requestsPerFile is 2 only where every request is sent twice, since repeated ACKs add no
    // request.
    struct Case {
        std::vector<std::string> client;
        std::string started;
        int requestsPerFile = 1;
    };
    // The rows with --no-final-ack, --duplicate-acks, --duplicate-requests or --same-port name no
    // client, yet expect modsim's own: each of these options selects it.
    const Case cases[] = {
        {{"--blksize", "1428"}, "with atftp, block size 1428"},
        {{"--tftp-client", "curl"}, "with curl\n"},
        {{"--tftp-client", "modsim", "--blksize", "1428"}, "with modsim's own client, block size 1428\n"},
        {{"--no-final-ack"}, "with modsim's own client, no final ACK\n"},
        {{"--duplicate-acks", "3"}, "with modsim's own client, one ACK in 3 sent twice\n"},
        {{"--duplicate-requests", "--blksize", "1428"},
         "with modsim's own client, block size 1428, every request sent twice\n",
         2},
        {{"--same-port"}, "with modsim's own client, one port for every file\n"},
        {{"--same-port", "--no-final-ack", "--flash-ms", "1700"},
         "with modsim's own client, no final ACK, one port for every file\n"},
        {{"--duplicate-requests", "--same-port", "--no-final-ack"},
         "with modsim's own client, no final ACK, every request sent twice, one port for every file\n",
         2},
    };
    // Sizes around the block boundaries: empty, exactly three 1428-byte blocks, several blocks.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"cod_control.dat", ""}, {"Image", patternBytes(70001, 1)}, {"armboot.bin", patternBytes(3 * 1428, 2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started);
        Host host;
        TempDir firmware;
        // Both sides get the same bytes, so each file must compare as intact. At block size 1428,
        // 70001 bytes make 49 full blocks and one of 29, while 4284 bytes fill three blocks and
        // need an empty fourth to mark the end. The list isn't in stage order, so the order of
        // requests must come from the module.
        for (const auto& [name, bytes] : files) {
            host.serve(name, bytes);
            writeFile(firmware / name, bytes);
        }
        host.serve("device_OK", "done");
        writeFile(firmware / "device_OK", "done");
        host.serve("Firmware.img", "not given to the module, so not fetched");

        Module module(firmware, host.port(), c.client);
        module.send(LoopbackModule::updateCommand("127.0.0.1"));
        // This text is only in the closing summary, as the lines for single files say "bytes
        // received intact". Once it is there, the lines checked below have been logged.
        ASSERT_TRUE(module.waitFor("files received intact")) << module.log();
        const std::string& log = module.log();
        const std::string expected =
            "[m1] update run from 127.0.0.1: Image, armboot.bin, cod_control.dat, device_OK " + c.started;
        EXPECT_NE(log.find(expected), std::string::npos) << log;
        for (const char* line :
             {"[m1] Image: 70001 bytes received intact", "[m1] armboot.bin: 4284 bytes received intact",
              "[m1] cod_control.dat: 0 bytes received intact",
              "[m1] device_OK: 4 bytes received intact\n[m1] update run: 4/4 files received intact\n"})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        // Builds the expected requests in stage order, each name repeated in place: with 2 per
        // file the list is Image, Image, armboot.bin, armboot.bin and so on. Firmware.img would
        // show up here if the module asked for it.
        std::vector<std::string> requested;
        for (const char* name : {"Image", "armboot.bin", "cod_control.dat", "device_OK"})
            requested.insert(requested.end(), c.requestsPerFile, name);
        EXPECT_EQ(host.requested(), requested);
        EXPECT_EQ(module.process().stop(), 0);
    }
}

// Each case puts burnin.bin between a stage that succeeds and device_OK, which must not be
// reached. The log has to give the reason, and the host's list has to end at the failed file.
TEST(FirmwareFetch, AFileThatDoesNotArriveIntactEndsTheRun)
{
    struct Case {
        const char* what;
        // Because empty stands for a missing file, this table can't describe an empty file at the
        // host.
        std::string served;   // burnin.bin at the host; empty: not there
        std::string expected; // the module's copy
        std::string line;
        std::vector<std::string> client{}; // modsim's options; empty: atftp
    };
    const std::string copy = patternBytes(1000, 7);
    std::string altered = copy;
    // Flips one bit in the last byte and keeps the length at 1000, so only a comparison of the
    // contents up to the end can notice it.
    altered[999] ^= 1;
    // In the first two rows the transfer itself completes and only the comparison fails. In the
    // last two the host has no file: atftp's exit code is left open, while modsim's own client
    // must log the host's error text in full.
    const Case cases[] = {
        {"differs", altered, copy,
         "[m1] burnin.bin: received 1000 bytes that differ from the expected copy (1000 bytes)\n"},
        {"shorter", copy.substr(0, 512), copy,
         "[m1] burnin.bin: received 512 bytes that differ from the expected copy (1000 bytes)\n"},
        {"missing at the host", "", copy, "[m1] burnin.bin: atftp failed (exit "},
        {"missing at the host, modsim's own client",
         "",
         copy,
         "[m1] burnin.bin: the host sent ERROR 1: Cannot open file burnin.bin\n",
         {"--tftp-client", "modsim"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        TempDir firmware;
        for (const char* name : {"Image", "device_OK"}) {
            host.serve(name, name);
            writeFile(firmware / name, name);
        }
        if (!c.served.empty())
            host.serve("burnin.bin", c.served);
        // The module has its copy in every case, also when the host has none; without it
        // burnin.bin would not be part of the run.
        writeFile(firmware / "burnin.bin", c.expected);

        Module module(firmware, host.port(), c.client);
        module.send(LoopbackModule::updateCommand("127.0.0.1"));
        // 1/3 counts Image as received, out of Image, burnin.bin and device_OK.
        ASSERT_TRUE(module.waitFor("update run: 1/3 files received intact, stopped at burnin.bin\n")) << module.log();
        EXPECT_NE(module.log().find(c.line), std::string::npos) << module.log();
        // A module that failed a stage never tells the host it is done.
        EXPECT_EQ(host.requested(), (std::vector<std::string>{"Image", "burnin.bin"}));
    }
}

TEST(FirmwareFetch, AStuckClientIsKilledWhileTheModuleKeepsAnswering)
{
    // A host that takes requests and never answers them.
    transport::UdpSocket silentHost;
    // Port 0 lets the system pick a free port. The socket has to stay bound though it is never
    // read: a closed port could be reported to the client as an error at once, and the fetch would
    // fail instead of hanging.
    silentHost.bind("127.0.0.1", 0);
    TempDir firmware;
    writeFile(firmware / "Image", "x");
    transport::UdpSocket replies;
    replies.bind("127.0.0.1", 0);
    Module module(firmware, silentHost.localPort(),
                  {"--fetch-limit", "2", "--reply-port", std::to_string(replies.localPort())});

    // The two commands that must start nothing go first, one with another module's MAC and one
    // without an address. The start line awaited further down can then only come from the third
    // command.
    module.send(LoopbackModule::updateCommand("127.0.0.1", "00-1A-2B-00-00-02"));
    ASSERT_TRUE(module.waitFor("update command for another module")) << module.log();
    module.send(LoopbackModule::updateCommand(""));
    ASSERT_TRUE(module.waitFor("no IPv4 address: nothing fetched")) << module.log();

    module.send(LoopbackModule::updateCommand("127.0.0.1"));
    ASSERT_TRUE(module.waitFor("update run from 127.0.0.1")) << module.log();
    // Sent only after the start line was seen, so it meets a run that is hanging on the silent
    // host.
    module.send(LoopbackModule::updateCommand("127.0.0.1"));
    EXPECT_TRUE(module.waitFor("an update run is still going on: command ignored")) << module.log();
    module.send(std::string(protocol::kDiscoveryRequest));
    EXPECT_TRUE(transport::waitReadable(replies.fd(), 5000)) << "no discovery reply during the run";

    // The total is 2 although the folder holds only Image: device_OK is counted as the last stage
    // even without a copy in the folder.
    ASSERT_TRUE(module.waitFor("update run: 0/2 files received intact, stopped at Image\n")) << module.log();
    EXPECT_NE(module.log().find("[m1] Image: atftp still running after 2 s: killed\n"), std::string::npos)
        << module.log();
}

// With an empty firmware folder the run consists of device_OK alone, hence 0/1 at the end. The
// simulator must kill the hanging client, log both closing lines and still return 0 from stop().
TEST(FirmwareFetch, StoppingTheSimulatorEndsARunningFetch)
{
    transport::UdpSocket silentHost;
    silentHost.bind("127.0.0.1", 0);
    TempDir firmware;
    // Without a stop the client would only be killed after an hour.
    Module module(firmware, silentHost.localPort(), {"--fetch-limit", "3600"});
    module.send(LoopbackModule::updateCommand("127.0.0.1"));
    // Waiting for the start line makes sure that the stop falls into a run and not before it.
    ASSERT_TRUE(module.waitFor("update run from 127.0.0.1: device_OK")) << module.log();
    EXPECT_EQ(module.process().stop(), 0);
    // The result is not checked: the wait only gives the last output time to come in, and the
    // comparison below decides.
    module.waitFor("modsim: stopped", 2s);
    EXPECT_NE(module.log().find("[m1] device_OK: simulator stopping: atftp killed\n"
                                "[m1] update run: 0/1 files received intact, stopped at device_OK\n"),
              std::string::npos)
        << module.log();
}
