// The run's server as `zdv serve` runs it, on loopback with curl as the module: which names it
// serves, and that a complete file's SHA-256 is of the bytes that went out, also
// for a file that changed after the run hashed it; from a verified folder, only
// what was checked.
#include "update/RunServer.h"
#include "TftpTestSupport.h"
#include "transport/UiHandOver.h"
#include "update/Sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace update;

namespace
{

std::string sha256Of(const std::string& bytes)
{
    update::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.hexDigest();
}

class RunServerTest : public ::testing::Test
{
  protected:
    // A server on loopback whose events (handed over inline, on the engine's threads) are collected.
    std::unique_ptr<RunServer> serve(const FolderCheck& check = {})
    {
        auto server = std::make_unique<RunServer>(
            RunServer::Settings{.folder = m_folder.path().string(),
                                .hostAddress = "127.0.0.1",
                                .port = 0,
                                .digests = check.digests,
                                .folderVerified = check.verified},
            [this](const ServerEvent& event) {
                std::lock_guard lock(m_mutex);
                m_events.push_back(event.transfer);
            },
            [this](std::string_view line) {
                std::lock_guard lock(m_mutex);
                m_debug.emplace_back(line);
            },
            transport::InlineHandOver::instance());
        server->start();
        return server;
    }

    // Fetches a file with curl and returns the server's events until the transfer is over.
    std::vector<Transfer> fetch(RunServer& server, const std::string& name)
    {
        const std::string out = *m_received / name;
        tftptest::runProgram({"curl", "-s", "-S", "--max-time", "30", "-o", out,
                              "tftp://127.0.0.1:" + std::to_string(server.boundPort()) + "/" + name});
        std::vector<Transfer> events;
        for (int wait = 0; wait < 100; ++wait) {
            {
                std::lock_guard lock(m_mutex);
                events.insert(events.end(), m_events.begin(), m_events.end());
                m_events.clear();
            }
            if (!events.empty() && events.back().outcome != Transfer::Outcome::Running)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return events;
    }

    std::mutex m_mutex;
    std::vector<Transfer> m_events;
    std::vector<std::string> m_debug;
    tftptest::TempDir m_folder;
    std::unique_ptr<tftptest::TempDir> m_received = std::make_unique<tftptest::TempDir>();
};

TEST_F(RunServerTest, ACompleteFilesDigestIsOfTheBytesSent)
{
    const std::string image = tftptest::patternBytes(100000, 3);
    const std::string before = tftptest::patternBytes(5000, 4);
    const std::string after = tftptest::patternBytes(7000, 5);
    tftptest::writeFile(m_folder / "Image", image);
    tftptest::writeFile(m_folder / "Firmware.img", before);
    const auto server = serve(checkFolder(m_folder.path().string(), false));
    tftptest::writeFile(m_folder / "Firmware.img", after); // after the run hashed it

    for (const auto& [name, bytes] : {std::pair{"Image", image}, std::pair{"Firmware.img", after}}) {
        const std::vector<Transfer> events = fetch(*server, name);
        ASSERT_EQ(events.size(), 2u) << name;
        EXPECT_EQ(events[0].outcome, Transfer::Outcome::Running);
        EXPECT_EQ(events[1].outcome, Transfer::Outcome::Complete);
        EXPECT_EQ(events[1].bytesSent, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(events[1].sha256, sha256Of(bytes)) << name;
        EXPECT_EQ(tftptest::readFile(*m_received / name), bytes);
    }
}

// Transfers share one copy of a file read from disk: a file replaced between two
// fetches goes out as it is now, and one changed while it is sent never completes,
// though the blocks before the last come from the copy.
TEST_F(RunServerTest, ASharedCopyNeverOutlivesItsFile)
{
    const std::string first = tftptest::patternBytes(3000, 6);
    const std::string second = tftptest::patternBytes(2000, 7);
    tftptest::writeFile(m_folder / "Image", first);
    const auto server = serve();
    EXPECT_EQ(fetch(*server, "Image").back().sha256, sha256Of(first));
    tftptest::writeFile(m_folder / "Image", second);
    EXPECT_EQ(fetch(*server, "Image").back().sha256, sha256Of(second));

    tftptest::RawPeer module;
    module.send(server->boundPort(), tftptest::request(tftp::OpRRQ, "Image"));
    transport::Datagram d = module.expect();
    ASSERT_EQ(tftptest::numberOf(d), 1);
    std::ofstream(m_folder / "Image", std::ios::app) << "more";
    for (; tftptest::opcodeOf(d) == tftp::OpDATA; d = module.expect()) {
        ASSERT_EQ(tftptest::payloadOf(d), second.substr((tftptest::numberOf(d) - 1) * std::size_t{512}, 512));
        ASSERT_LT(tftptest::numberOf(d), 4) << "the last block went out";
        module.send(d.peerPort, tftptest::ack(tftptest::numberOf(d)));
    }
    EXPECT_EQ(tftptest::errorTextOf(d), "File changed while it was being sent");
}

TEST_F(RunServerTest, OnlyTheFirmwareNamesInTheFolderAreServed)
{
    tftptest::writeFile(m_folder / "Image", "image");
    tftptest::writeFile(m_folder / "other", "not firmware");
    const auto server = serve();
    for (const auto& [name, why] :
         {std::pair{"other", "not a firmware file"}, std::pair{"burnin.bin", "not in the firmware folder"}}) {
        const std::vector<Transfer> events = fetch(*server, name);
        ASSERT_EQ(events.size(), 1u) << name;
        EXPECT_EQ(events[0].outcome, Transfer::Outcome::Refused);
        EXPECT_EQ(events[0].failure, why);
    }
}

// `zdv --verbose` prints the debug lines as they are: a requested name in UTF-8, cleaned.
TEST_F(RunServerTest, ARefusedNameIsDebuggedInUtf8)
{
    const auto server = serve();
    tftptest::RawPeer module;
    module.send(server->boundPort(), tftptest::request(tftp::OpRRQ, "Caf\xE9\nImage"));
    EXPECT_EQ(tftptest::opcodeOf(module.expect()), tftp::OpERROR);
    std::lock_guard lock(m_mutex);
    ASSERT_EQ(m_debug.size(), 1u);
    EXPECT_TRUE(m_debug[0].starts_with("refused \"Caf\xC3\xA9?Image\" to 127.0.0.1:")) << m_debug[0];
    EXPECT_TRUE(m_debug[0].ends_with(": not a firmware file")) << m_debug[0];
}

// What a SHA256SUMS vouched for is all a verified folder serves: a file changed or
// added since the check, or made a link out of the folder, is refused by name.
TEST_F(RunServerTest, AVerifiedFolderServesOnlyWhatWasChecked)
{
    tftptest::TempDir outside;
    tftptest::writeFile(outside / "secret", "not firmware");
    std::string sums;
    for (const char* name : {"Image", "Firmware.img", "armboot.bin", "device_OK"}) {
        tftptest::writeFile(m_folder / name, std::string("bytes of ") + name);
        sums += sha256Of(std::string("bytes of ") + name) + "  " + name + "\n";
    }
    tftptest::writeFile(m_folder / "SHA256SUMS", sums);
    const FolderCheck check = checkFolder(m_folder.path().string(), true);
    ASSERT_TRUE(check.verified) << check.message;
    const auto server = serve(check);

    std::ofstream(m_folder / "Firmware.img", std::ios::app) << "!"; // same name, other bytes
    tftptest::writeFile(m_folder / "burnin.bin", "never checked");
    std::filesystem::remove(m_folder / "armboot.bin");
    std::filesystem::create_symlink(outside / "secret", m_folder / "armboot.bin");
    struct Case {
        const char* name;
        std::string error; // what the module is told
        std::string why;   // what the run records
    };
    for (const Case& c :
         {Case{"Firmware.img", "Firmware.img changed since the folder was checked",
               "changed since the folder was checked"},
          Case{"burnin.bin", "burnin.bin added since the folder was checked", "added since the folder was checked"},
          Case{"armboot.bin", "Access to armboot.bin denied", "leads out of the firmware folder"}}) {
        SCOPED_TRACE(c.name);
        tftptest::RawPeer module;
        module.send(server->boundPort(), tftptest::request(tftp::OpRRQ, c.name));
        const transport::Datagram d = module.expect();
        ASSERT_EQ(tftptest::opcodeOf(d), tftp::OpERROR);
        EXPECT_EQ(tftptest::errorTextOf(d), c.error);
        std::lock_guard lock(m_mutex);
        ASSERT_FALSE(m_events.empty());
        EXPECT_EQ(m_events.back().outcome, Transfer::Outcome::Refused);
        EXPECT_EQ(m_events.back().failure, c.why);
        m_events.clear();
    }
    const std::vector<Transfer> unchanged = fetch(*server, "device_OK");
    ASSERT_FALSE(unchanged.empty());
    EXPECT_EQ(unchanged.back().outcome, Transfer::Outcome::Complete);
    EXPECT_EQ(unchanged.back().sha256, sha256Of("bytes of device_OK"));
}

} // namespace
