// zdv's report and signals in a virtual LAN of a simulated module: a link another
// user planted is refused before anything is sent, a reader that goes away from
// zdv's output ends the run as Ctrl+C does, with its report, and a signal or
// kill -9 at any time leaves no temporary report file behind.
#include "ModsimProcess.h"
#include "TftpTestSupport.h"
#include "VirtualLan.h"
#include "ZdvProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace
{

const std::string kMac = "00-1A-2B-00-00-01";

std::size_t entriesIn(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class CliReportSafety : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (const auto why = VirtualLan::unavailableReason())
            GTEST_SKIP() << *why;
        for (const char* name : {"Image", "Firmware.img", "device_OK"}) {
            const std::string bytes = tftptest::patternBytes(20000, static_cast<std::uint32_t>(name[0]));
            tftptest::writeFile(m_served / name, bytes);
            tftptest::writeFile(m_expected / name, bytes);
        }
        m_lan = std::make_unique<VirtualLan>(1);
    }

    void startModule(const std::string& flashMs)
    {
        m_module = std::make_unique<ModsimProcess>(
            MODSIM_PATH, std::vector<std::string>{"--lan", m_lan->name(), "--count", "1", "--firmware",
                                                  m_expected.path().string(), "--flash-ms", flashMs});
        ASSERT_TRUE(m_module->waitFor("1 module ready")) << m_module->output();
    }

    std::vector<std::string> update(const std::string& report, const std::string& wait = "2") const
    {
        return {"update", kMac, "--firmware", m_served.path().string(), "--report", report, "--wait", wait};
    }

    tftptest::TempDir m_served;
    tftptest::TempDir m_expected;
    tftptest::TempDir m_reports;
    std::unique_ptr<VirtualLan> m_lan;
    std::unique_ptr<ModsimProcess> m_module;
};

// Root's report through a link that another user made in a sticky, world-writable
// folder would replace whatever the link names: zdv refuses it, and sends nothing.
TEST_F(CliReportSafety, ALinkAnotherUserPlantedIsRefusedBeforeAnythingIsSent)
{
    startModule("200");
    const std::string shared = m_reports / "shared";
    const std::string victim = m_reports / "passwd";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    tftptest::writeFile(victim, "root:x:0:0\n");
    std::filesystem::create_symlink(victim, shared + "/report.json");
    ASSERT_EQ(::lchown((shared + "/report.json").c_str(), 65534, 65534), 0);

    const ZdvResult result = runZdv(m_lan->hostNamespace(), update(shared + "/report.json"));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "zdv: the report path " + shared + "/report.json is a link that user 65534 made in the " +
                  "shared folder " + shared +
                  ": a link there is followed only when it is this user's or the folder owner's (zdv --help)\n");
    EXPECT_EQ(tftptest::readFile(victim), "root:x:0:0\n");
    EXPECT_FALSE(m_module->waitFor("update command", 1s)) << m_module->output();
}

// `zdv update ... 2>&1 >/dev/null | head -2`: once head has gone, a failed write
// of the progress cancels the run as Ctrl+C would, and the report says so.
TEST_F(CliReportSafety, AReaderGoneFromTheOutputEndsTheRunAsAnInterruptionWithItsReport)
{
    startModule("200");
    const std::string report = m_reports / "report.json";
    ZdvProcess piped(m_lan->hostNamespace(), update(report),
                     {"bash", "-c", "\"$0\" \"$@\" 2>&1 >/dev/null | head -2; exit ${PIPESTATUS[0]}"});
    EXPECT_EQ(piped.wait(60s), 130) << piped.out();
    EXPECT_NE(tftptest::readFile(report).find("{\"result\": \"cancelled\""), std::string::npos);
    EXPECT_EQ(entriesIn(m_reports.path()), 1u);
}

// A signal during the search ends zdv before any command with no report at all;
// kill -9, during the search or the run, leaves no file either.
TEST_F(CliReportSafety, ASignalOrKillLeavesNoTemporaryReportFile)
{
    startModule("60000"); // it stays flashing Image
    struct Case {
        const char* what;
        int signal;
        const char* after; // on standard error, before the signal; empty: a second into the search
        int status;
    };
    for (const Case& c :
         {Case{"SIGTERM in the search", SIGTERM, "", 130}, Case{"SIGINT in the search", SIGINT, "", 130},
          Case{"kill -9 in the search", SIGKILL, "", -1}, Case{"kill -9 in the run", SIGKILL, "Image sent", -1}}) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        ZdvProcess zdv(m_lan->hostNamespace(), update(m_reports / "report.json", "8"));
        if (*c.after)
            ASSERT_TRUE(zdv.waitForError(c.after, 20s)) << zdv.err();
        else
            std::this_thread::sleep_for(1s);
        zdv.signal(c.signal);
        EXPECT_EQ(zdv.wait(20s), c.status) << zdv.err();
        if (c.status == 130) {
            EXPECT_EQ(zdv.err(), "zdv: update cancelled during the search: no command was sent\n");
            EXPECT_LT(std::chrono::steady_clock::now() - started, 6s) << "the search ran to its end";
        }
        EXPECT_EQ(entriesIn(m_reports.path()), 0u);
    }
}

} // namespace
