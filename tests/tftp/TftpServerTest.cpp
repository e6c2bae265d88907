// The server and its transfer thread over real loopback sockets, with a raw peer
// for what TFTP clients do not exercise.
#include "TestEventLoop.h"
#include "TftpTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

using namespace tftptest;

namespace
{

class TftpServerTest : public ::testing::Test
{
  protected:
    void SetUp() override { m_h.start(); }
    void put(const std::string& name, const std::string& bytes) { writeFile(m_h.dir() / name, bytes); }

    // Acknowledges each DATA block from `block` on, up to the short last one, adding
    // its bytes to `received`; atBlock runs before each acknowledgement.
    void readRest(std::uint16_t block, std::string& received,
                  const std::function<void(const transport::Datagram&)>& atBlock = {})
    {
        for (;; ++block) {
            const transport::Datagram d = m_peer.expect();
            ASSERT_EQ(numberOf(d), block);
            received += payloadOf(d);
            if (atBlock)
                atBlock(d);
            m_peer.send(d.peerPort, ack(block));
            if (payloadOf(d).size() < 512)
                break;
        }
    }

    ServerHarness m_h;
    RawPeer m_peer;
};

// Requests refused on the server port: code and message, each from port of the
// server; afterwards the server still serves a good request.
TEST_F(TftpServerTest, RefusedRequestsGetOneErrorFromTheServerPort)
{
    m_h.handlers.write = writesToRoot(); // the engine's own checks of names to create
    m_h.start();
    std::filesystem::create_directory(m_h.dir().path() / "subdir");
    put("good", "content");
    struct Case {
        std::string bytes;
        int code;
        std::string message;
    };
    const std::string self = "127.0.0.1:" + std::to_string(m_peer.port());
    const std::vector<Case> cases = {
        {"\1", 0, "Stream read error"},
        {ack(1), 4, "Unexpected operation from " + self},
        {data(1, "x"), 4, "Unexpected operation from " + self},
        {request(1, "good", "mail"), 4, "Unsupported transfer mode: \"mail\""},
        {request(1, "good", "octet", std::string("blksize\0abc\0", 12)), 0, "'abc' is not a valid integer value"},
        {request(1, "missing"), 1, "Cannot open file missing"},
        {request(1, "subdir"), 1, "Cannot open file subdir"},
        {request(1, "../good"), 2, "Access to ../good denied"},
        {request(1, "subdir/../../good"), 2, "Access to subdir/../../good denied"},
        {request(1, "/etc/passwd"), 2, "Access to /etc/passwd denied"},
        {request(2, "/tmp/zdv-escape"), 2, "Access to /tmp/zdv-escape denied"},
        {request(2, "nodir/new"), 3, "Cannot create file nodir/new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        m_peer.send(m_h.port(), c.bytes);
        const transport::Datagram reply = m_peer.expect();
        EXPECT_EQ(reply.peerPort, m_h.port());
        EXPECT_EQ(opcodeOf(reply), tftp::OpERROR);
        EXPECT_EQ(numberOf(reply), c.code);
        EXPECT_EQ(errorTextOf(reply), c.message);
        EXPECT_EQ(reply.bytes.back(), '\0');
    }
    EXPECT_EQ(fetch(m_peer, m_h.port(), request(1, "good")), "content");
    EXPECT_FALSE(std::filesystem::exists("/tmp/zdv-escape"));
    // Each was the engine's own refusal, reported with what the peer was told.
    ASSERT_TRUE(m_h.waitRefusals(cases.size()));
    const auto refusals = m_h.refusals();
    ASSERT_EQ(refusals.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(static_cast<int>(refusals[i].second.code), cases[i].code);
        EXPECT_EQ(refusals[i].second.message, cases[i].message);
        EXPECT_EQ(refusals[i].first.peer.port, m_peer.port());
    }
    EXPECT_EQ(refusals[5].first.fileName, "missing");
}

// The root cannot be left through a symbolic link, to a folder or to a file, for a
// read or a write; a link that stays inside is followed.
TEST_F(TftpServerTest, SymlinksOutOfTheRootAreRefused)
{
    m_h.handlers.write = writesToRoot();
    m_h.start();
    TempDir outside;
    writeFile(outside / "outside.txt", "secret");
    const auto& root = m_h.dir().path();
    std::filesystem::create_directory_symlink(outside.path(), root / "link");
    std::filesystem::create_symlink(outside / "outside.txt", root / "file-link");
    std::filesystem::create_symlink("../" + outside.path().filename().string() + "/outside.txt",
                                    root / "relative-link");
    put("inside.txt", "inside");
    std::filesystem::create_symlink("inside.txt", root / "inner-link");
    for (const auto& [opcode, name] : std::vector<std::pair<std::uint16_t, std::string>>{
             {1, "link/outside.txt"}, {1, "file-link"}, {1, "relative-link"}, {2, "link/new.txt"}}) {
        SCOPED_TRACE(name);
        m_peer.send(m_h.port(), request(opcode, name));
        const transport::Datagram reply = m_peer.expect();
        EXPECT_EQ(opcodeOf(reply), tftp::OpERROR);
        EXPECT_EQ(numberOf(reply), 2);
        EXPECT_EQ(errorTextOf(reply), "Access to " + name + " denied");
    }
    EXPECT_FALSE(std::filesystem::exists(outside / "new.txt"));
    EXPECT_EQ(fetch(m_peer, m_h.port(), request(1, "inner-link")), "inside");
}

// A handler's refusal is answered with its code and text, and so is its failure: a
// TFTP kind with its code, anything else with code 0. Without a write handler,
// writes are refused as an access violation that names the file.
TEST_F(TftpServerTest, RefusalsAndHandlerFailuresAreAnsweredWithTheirCodes)
{
    struct Case {
        std::uint16_t opcode;
        tftp::TftpServer::RequestHandler handler;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {1,
         [](const tftp::FileRequest&) {
             return tftp::Refusal{tftp::TftpErrorCode::FileNotFound, "File not found"};
         },
         1, "File not found"},
        {2,
         [](const tftp::FileRequest& r) {
             return tftp::Refusal{tftp::TftpErrorCode::AccessViolation, "no " + r.fileName};
         },
         2, "no name"},
        {1, [](const tftp::FileRequest&) -> tftp::RequestAnswer { throw tftp::TftpFileAlreadyExists("exists"); }, 6,
         "exists"},
        {1, [](const tftp::FileRequest&) -> tftp::RequestAnswer { throw tftp::TftpNoSuchUser("who"); }, 7, "who"},
        {1, [](const tftp::FileRequest&) -> tftp::RequestAnswer { throw std::runtime_error("boom"); }, 0, "boom"},
        {2, nullptr, 2, "Access to name denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        (c.opcode == 1 ? m_h.handlers.read : m_h.handlers.write) = c.handler;
        m_h.start();
        m_peer.send(m_h.port(), request(c.opcode, "name"));
        const transport::Datagram reply = m_peer.expect();
        EXPECT_EQ(opcodeOf(reply), tftp::OpERROR);
        EXPECT_EQ(numberOf(reply), c.code);
        EXPECT_EQ(errorTextOf(reply), c.message);
    }
    EXPECT_FALSE(m_h.waitCompletions(1, std::chrono::milliseconds(100))); // no transfer was started
    // Only the write without a handler was the engine's own refusal; the handlers know theirs.
    ASSERT_EQ(m_h.refusals().size(), 1u);
    EXPECT_EQ(m_h.refusals()[0].second.message, "Access to name denied");
    EXPECT_TRUE(m_h.refusals()[0].first.write);
}

// What each list of options makes of a read: the OACK's exact bytes (or none), the
// block size in use, and the file delivered whole. A first, lower-case "blksize"
// alone keeps the older OACK with two zero bytes at its end; every other OACK is
// RFC 2347's, its names in lower case in one order.
TEST_F(TftpServerTest, OptionTable)
{
    const std::string file = patternBytes(70000);
    put("f", file);
    struct Case {
        std::string options;
        std::string oack; // empty: none expected
        std::size_t firstBlock;
    };
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        // The older form: "blksize" first, in lower case, and nothing else in use.
        {"blksize\0001024\0"s, "\0\6blksize\0001024\0\0"s, 1024},
        {"blksize\0001428\0"s, "\0\6blksize\0001428\0\0"s, 1428},
        {"blksize\000100\0"s, "\0\6blksize\000512\0\0"s, 512},
        {"blksize\00065464\0"s, "\0\6blksize\00065464\0\0"s, 65464},
        {"blksize\00065535\0"s, "\0\6blksize\00065464\0\0"s, 65464},
        {"blksize\000100000\0"s, "\0\6blksize\00065464\0\0"s, 65464},
        {"blksize\0001024\0blksize\0002048\0"s, "\0\6blksize\0001024\0\0"s, 1024},
        {"blksize\0001024\0multicast\0\0timeout\000300\0"s, "\0\6blksize\0001024\0\0"s, 1024},
        {"blksize\0000\0"s, "", 512},
        {"blksize\0-1\0"s, "", 512},
        // RFC 2347: any order, any case, the first of a name counting.
        {"BLKSIZE\0001024\0"s, "\0\6blksize\0001024\0"s, 1024},
        {"tsize\0000\0blksize\0001024\0"s, "\0\6blksize\0001024\0tsize\00070000\0"s, 1024},
        {"timeout\0005\0blksize\0001468\0"s, "\0\6blksize\0001468\0timeout\0005\0"s, 1468},
        {"blksize\0001024\0timeout\0001\0"s, "\0\6blksize\0001024\0timeout\0001\0"s, 1024},
        {"TSize\0000\0"s, "\0\6tsize\00070000\0"s, 512},
        {"tsize\0000\0blksize\000100\0"s, "\0\6blksize\000100\0tsize\00070000\0"s, 100},
        {"tsize\0000\0blksize\0001024\0BLKSIZE\0002048\0"s, "\0\6blksize\0001024\0tsize\00070000\0"s, 1024},
        {"multicast\0\0blksize\0001024\0"s, "\0\6blksize\0001024\0"s, 1024},
        {"WindowSize\0008\0TIMEOUT\0002\0"s, "\0\6timeout\0002\0windowsize\0008\0"s, 512},
        {"windowsize\00016\0"s, "\0\6windowsize\00016\0"s, 512},
        {"windowsize\000100\0"s, "\0\6windowsize\00064\0"s, 512},
        {"timeout\000255\0"s, "\0\6timeout\000255\0"s, 512},
        // A window holds at most 1 MiB of blocks.
        {"blksize\00065464\0windowsize\00064\0"s, "\0\6blksize\00065464\0windowsize\00016\0"s, 65464},
        // Unusable values are ignored, as is a later duplicate of an unusable first.
        {"timeout\0000\0windowsize\0000\0tsize\0abc\0"s, "", 512},
        {"timeout\000300\0timeout\0005\0"s, "", 512},
        {"BLKSIZE\0abc\0"s, "", 512},
        {"tsize\0000\0blksize\0007\0windowsize\0-2\0"s, "\0\6tsize\00070000\0"s, 512},
        {"tsize\0-1\0timeout\0 5\0windowsize\0x\0"s, "", 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string oack;
        std::size_t first = 0;
        EXPECT_EQ(fetch(m_peer, m_h.port(), request(1, "f", "octet", c.options), &oack, &first), file);
        EXPECT_EQ(oack, c.oack);
        EXPECT_EQ(first, c.firstBlock);
    }
    // An empty file's size is left out of the answer: curl takes a "tsize" of 0 for none.
    put("empty", "");
    std::string oack = "none";
    EXPECT_EQ(fetch(m_peer, m_h.port(), request(1, "empty", "octet", "tsize\0000\0"s), &oack), "");
    EXPECT_EQ(oack, "none");
    EXPECT_EQ(fetch(m_peer, m_h.port(), request(1, "empty", "octet", "tsize\0000\0blksize\0001024\0"s), &oack), "");
    EXPECT_EQ(oack, "\0\6blksize\0001024\0"s);
    ASSERT_TRUE(m_h.waitCompletions(cases.size() + 2));
    for (const Completion& c : m_h.completions())
        EXPECT_TRUE(c.success);
}

// A write's OACK echoes the size the client announces; "windowsize" is answered for
// reads only, so a write stays in lock-step.
TEST_F(TftpServerTest, WriteOptionsEchoTheSizeAndLeaveTheWindowOut)
{
    using namespace std::string_literals;
    m_h.handlers.write = writesToRoot();
    m_h.start();
    m_peer.send(m_h.port(), request(2, "up", "octet", "windowsize\0008\0tsize\000700\0blksize\0001024\0"s));
    const transport::Datagram oack = m_peer.expect();
    EXPECT_EQ(oack.bytes, "\0\6blksize\0001024\0tsize\000700\0"s);
    const std::string bytes = patternBytes(700);
    m_peer.send(oack.peerPort, data(1, bytes));
    EXPECT_EQ(m_peer.expect().bytes, ack(1));
    ASSERT_TRUE(m_h.waitCompletions(1));
    EXPECT_EQ(readFile(m_h.dir() / "up"), bytes);
}

TEST_F(TftpServerTest, NetasciiInCapitalsMovesBytesUnchanged)
{
    const std::string text = "line\r\nother\nlast\r";
    put("t.txt", text);
    EXPECT_EQ(fetch(m_peer, m_h.port(), request(1, "t.txt", "NETASCII")), text);
}

// Each request, a repeated one included, gets a transfer and a port of its own.
TEST_F(TftpServerTest, RepeatedRequestStartsAnotherTransferFromANewPort)
{
    put("f", patternBytes(100));
    std::atomic<int> udpReads{0}, readFiles{0};
    m_h.handlers.datagramReceived = [&] { ++udpReads; };
    m_h.handlers.read = [&](const tftp::FileRequest& request) {
        EXPECT_EQ(request.peer.port, m_peer.port());
        EXPECT_EQ(request.fileName, "f");
        ++readFiles;
        return tftp::ServeFromRoot{};
    };
    m_h.start();
    m_peer.send(m_h.port(), request(1, "f"));
    m_peer.send(m_h.port(), request(1, "f"));
    const transport::Datagram a = m_peer.expect(), b = m_peer.expect();
    EXPECT_EQ(opcodeOf(a), tftp::OpDATA);
    EXPECT_EQ(opcodeOf(b), tftp::OpDATA);
    EXPECT_NE(a.peerPort, b.peerPort);
    EXPECT_NE(a.peerPort, m_h.port());
    m_peer.send(a.peerPort, ack(1));
    m_peer.send(b.peerPort, ack(1));
    ASSERT_TRUE(m_h.waitCompletions(2));
    EXPECT_EQ(udpReads, 2);
    EXPECT_EQ(readFiles, 2);
}

// A repeated ACK sends nothing, at once or 700 ms later (the peer's own
// retransmission): the pending DATA goes out again only when the 1500 ms wait ends.
// At the last block it does not end the transfer.
TEST_F(TftpServerTest, RepeatedAckSendsNothingBeforeTheWaitEnds)
{
    const std::string file = patternBytes(4 * 512 + 10);
    put("f", file);
    m_peer.send(m_h.port(), request(1, "f"));
    int transferPort = 0;
    for (std::uint16_t block = 1; block <= 5; ++block) {
        const transport::Datagram d = m_peer.expect();
        ASSERT_EQ(numberOf(d), block);
        transferPort = d.peerPort;
        if (block < 5)
            m_peer.send(transferPort, ack(block));
    }
    m_peer.send(transferPort, ack(4));
    EXPECT_FALSE(m_peer.receive(700)) << "a duplicate ACK made a block go out again";
    m_peer.send(transferPort, ack(4));
    EXPECT_FALSE(m_peer.receive(500)) << "a repeated ACK made a block go out again";
    const transport::Datagram again = m_peer.expect(1000); // the wait's end
    EXPECT_EQ(opcodeOf(again), tftp::OpDATA);
    EXPECT_EQ(numberOf(again), 5);
    EXPECT_EQ(payloadOf(again), file.substr(4 * 512));
    EXPECT_TRUE(m_h.completions().empty());
    m_peer.send(transferPort, ack(5));
    ASSERT_TRUE(m_h.waitCompletions(1));
    EXPECT_TRUE(m_h.completions()[0].success);
}

// A peer silent before the last block: the pending DATA goes out three times, then
// "Timeout" (code 4), no success. Silent after the last block (here the only one):
// the block goes out three times and the transfer ends complete, with no ERROR.
TEST_F(TftpServerTest, SilentPeerTimesOutUnlessItHasTheLastBlock)
{
    put("small", "tiny");
    put("large", patternBytes(600));
    for (const bool shortFile : {true, false}) {
        SCOPED_TRACE(shortFile ? "one block" : "two blocks");
        m_peer.send(m_h.port(), request(1, shortFile ? "small" : "large"));
        for (int send = 0; send < 3; ++send) {
            const transport::Datagram d = m_peer.expect(3000);
            EXPECT_EQ(opcodeOf(d), tftp::OpDATA);
            EXPECT_EQ(numberOf(d), 1);
        }
        const std::size_t done = shortFile ? 1 : 2;
        if (shortFile) {
            EXPECT_FALSE(m_peer.receive(2500)) << "no ERROR after the last block";
        } else {
            const transport::Datagram timeout = m_peer.expect(3000);
            EXPECT_EQ(opcodeOf(timeout), tftp::OpERROR);
            EXPECT_EQ(numberOf(timeout), 4);
            EXPECT_EQ(errorTextOf(timeout), "Timeout");
            EXPECT_FALSE(m_peer.receive(200)); // one ERROR packet, never repeated
        }
        ASSERT_TRUE(m_h.waitCompletions(done));
        EXPECT_EQ(m_h.completions()[done - 1].success, shortFile);
    }
}

// A file emptied after block 1 (as a copy over it does) or grown meanwhile, or a
// read that fails, ends with one ERROR in place of the last block and no success.
TEST_F(TftpServerTest, ShortOrFailedReadIsNeverACleanEnd)
{
    const std::string file = patternBytes(2 * 512 + 276);
    std::atomic<int> destroyed{0};
    struct Case {
        const char* what;
        bool failingStream; // the handler serves a stream whose reads fail after block 1
        std::function<void(const std::string& path)> afterBlock1;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"emptied", false, [](const std::string& path) { std::filesystem::resize_file(path, 0); },
         "File changed while it was being sent"},
        {"read fails", true, {}, "Read failed after 512 of 1300 bytes: Input/output error"},
        {"grows", false, [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; },
         "File changed while it was being sent"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        put("f", file);
        m_h.handlers.read = [&](const tftp::FileRequest&) -> tftp::RequestAnswer {
            if (c.failingStream)
                return std::make_unique<WatchedStream>(&destroyed, file, 512);
            return tftp::ServeFromRoot{};
        };
        m_h.start();
        m_peer.send(m_h.port(), request(1, "f"));
        const transport::Datagram first = m_peer.expect();
        ASSERT_EQ(numberOf(first), 1);
        if (c.afterBlock1)
            c.afterBlock1(m_h.dir() / "f");
        m_peer.send(first.peerPort, ack(1));
        transport::Datagram d = m_peer.expect();
        for (; opcodeOf(d) == tftp::OpDATA; d = m_peer.expect()) {
            ASSERT_EQ(payloadOf(d).size(), 512u) << "the last block went out";
            m_peer.send(d.peerPort, ack(numberOf(d)));
        }
        EXPECT_EQ(opcodeOf(d), tftp::OpERROR);
        EXPECT_EQ(numberOf(d), 0);
        EXPECT_EQ(errorTextOf(d), c.error);
        ASSERT_TRUE(m_h.waitCompletions(i + 1));
        EXPECT_FALSE(m_h.completions()[i].success);
    }
    EXPECT_EQ(destroyed, 1);
}

// A peer that sends a stale "ACK 0" every 50 ms, in lock-step and with a window of
// four: what was sent goes out again only when each of the three waits without
// progress ends, twice, and then the transfer ends with "Timeout". So the ACKs buy
// nothing: the bytes sent are the same however many of them come.
TEST_F(TftpServerTest, StaleAcksBuyNothingAndDoNotHoldATransferOpen)
{
    using namespace std::chrono;
    using namespace std::string_literals;
    put("f", patternBytes(5000));
    for (const int window : {1, 4}) {
        SCOPED_TRACE("windowsize " + std::to_string(window));
        const std::size_t done = window == 1 ? 1 : 2;
        if (window == 1) {
            m_peer.send(m_h.port(), request(1, "f"));
        } else {
            m_peer.send(m_h.port(), request(1, "f", "octet", "windowsize\0004\0"s));
            const transport::Datagram oack = m_peer.expect();
            ASSERT_EQ(opcodeOf(oack), tftp::OpOACK);
            m_peer.send(oack.peerPort, ack(0)); // the OACK's answer: the first window goes out
        }
        std::optional<transport::Datagram> error;
        std::map<int, int> sends; // per block
        int port = 0, stale = 0;
        for (const auto until = steady_clock::now() + seconds(10); !error && steady_clock::now() < until;) {
            while (const auto d = m_peer.receive(0)) {
                port = d->peerPort;
                if (opcodeOf(*d) == tftp::OpERROR)
                    error = d;
                else
                    ++sends[numberOf(*d)];
            }
            if (port != 0 && !error) {
                m_peer.send(port, ack(0));
                ++stale;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        ASSERT_TRUE(error) << "still running after ten seconds of stale ACKs";
        EXPECT_EQ(numberOf(*error), 4);
        EXPECT_EQ(errorTextOf(*error), "Timeout");
        EXPECT_GT(stale, 60);
        std::map<int, int> onceAWait;
        for (int block = 1; block <= window; ++block)
            onceAWait[block] = 3;
        EXPECT_EQ(sends, onceAWait);
        ASSERT_TRUE(m_h.waitCompletions(done));
        EXPECT_FALSE(m_h.completions()[done - 1].success);
    }
}

// A datagram from source port 0 cannot be answered; that must not end the transfer.
TEST_F(TftpServerTest, StrangerOnSourcePortZeroDoesNotEndTheTransfer)
{
    const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
    if (raw < 0)
        GTEST_SKIP() << "a datagram from port 0 needs a raw socket (root or CAP_NET_RAW)";
    const std::string file = patternBytes(3 * 512 + 1);
    put("f", file);
    m_peer.send(m_h.port(), request(1, "f"));
    std::string received;
    ASSERT_NO_FATAL_FAILURE(readRest(1, received, [&](const transport::Datagram& d) {
        if (numberOf(d) != 2)
            return;
        std::string packet(8, '\0'); // UDP header: source port 0, checksum 0 (none)
        tftp::writeU16(packet.data() + 2, static_cast<std::uint16_t>(d.peerPort));
        tftp::writeU16(packet.data() + 4, static_cast<std::uint16_t>(8 + 4));
        packet += ack(2);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::sendto(raw, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(packet.size()));
    }));
    ::close(raw);
    EXPECT_EQ(received, file);
    ASSERT_TRUE(m_h.waitCompletions(1));
    EXPECT_TRUE(m_h.completions()[0].success);
}

// Requests beyond 64 running transfers (the default) get one ERROR from the server
// port, raise no event and open nothing; once a transfer has ended, a request is
// served again.
TEST_F(TftpServerTest, AtMost64TransfersAtOnce)
{
    const std::size_t limit = tftp::TftpServer::Settings{}.maxTransfers;
    ASSERT_EQ(limit, 64u);
    put("f", "tiny");
    std::atomic<std::size_t> readFiles{0};
    m_h.handlers.read = [&](const tftp::FileRequest&) {
        ++readFiles;
        return tftp::ServeFromRoot{};
    };
    m_h.start();
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (std::size_t i = 0; i <= limit; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        peers.back()->send(m_h.port(), request(1, "f")); // and silent from then on
    }
    RawPeer& last = *peers.back();
    const transport::Datagram busy = last.expect();
    EXPECT_EQ(busy.peerPort, m_h.port());
    EXPECT_EQ(opcodeOf(busy), tftp::OpERROR);
    EXPECT_EQ(numberOf(busy), 0);
    EXPECT_EQ(errorTextOf(busy), "Server busy: too many transfers at once, try again later");
    EXPECT_EQ(readFiles, limit);
    EXPECT_EQ(m_h.server().transferCount(), limit);

    ASSERT_TRUE(m_h.waitRefusals(1));
    EXPECT_EQ(m_h.refusals()[0].first.peer.port, last.port());

    const transport::Datagram first = peers[0]->expect();
    peers[0]->send(first.peerPort, ack(1));
    ASSERT_TRUE(m_h.waitCompletions(1));
    last.send(m_h.port(), request(1, "f"));
    EXPECT_EQ(opcodeOf(last.expect()), tftp::OpDATA);
}

// The limits are settings: of all transfers, and of those from one address. A busy
// refusal is the engine's own and is reported with the limit that made it.
TEST_F(TftpServerTest, TransferLimitsAreSettings)
{
    put("f", patternBytes(2000));
    m_h.settings.maxTransfers = 2;
    m_h.settings.maxTransfersPerAddress = 1;
    m_h.start();
    const std::string busy = "Server busy: too many transfers at once, try again later";
    RawPeer a1, a2, b("127.0.0.2", "127.0.0.1"), c("127.0.0.3", "127.0.0.1");
    a1.send(m_h.port(), request(1, "f"));
    const transport::Datagram running = a1.expect();
    EXPECT_EQ(opcodeOf(running), tftp::OpDATA);
    a2.send(m_h.port(), request(1, "f")); // the same address again
    EXPECT_EQ(errorTextOf(a2.expect()), busy);
    b.send(m_h.port(), request(1, "f")); // another address: its first
    EXPECT_EQ(opcodeOf(b.expect()), tftp::OpDATA);
    c.send(m_h.port(), request(1, "f")); // a third: beyond the two in all
    EXPECT_EQ(errorTextOf(c.expect()), busy);
    ASSERT_TRUE(m_h.waitRefusals(2));
    const auto refusals = m_h.refusals();
    EXPECT_EQ(refusals[0].first.peer.port, a2.port());
    EXPECT_EQ(refusals[0].second.limit, tftp::Refusal::Limit::TransfersPerAddress);
    EXPECT_EQ(refusals[1].first.peer.address, "127.0.0.3");
    EXPECT_EQ(refusals[1].second.message, busy);
    EXPECT_EQ(refusals[1].second.limit, tftp::Refusal::Limit::Transfers);
    EXPECT_EQ(m_h.server().transferCount(), 2u);
}

// Requests count against their own share's limits: outsiders that fill theirs are
// refused as busy, while a request of another share is still served until that
// share is full in its turn. Each request and its result carry their share.
TEST_F(TftpServerTest, EachShareHasLimitsOfItsOwn)
{
    put("f", patternBytes(2000));
    m_h.handlers.shareOf = [](const tftp::FileRequest& r) {
        if (r.peer.address == "127.0.0.2")
            return tftp::TransferShare{.name = "target", .maxTransfers = 1};
        return tftp::TransferShare{.name = "outsiders", .maxTransfers = 2, .maxTransfersPerAddress = 1};
    };
    m_h.start();
    const std::string busy = "Server busy: too many transfers at once, try again later";
    RawPeer outsider1, outsider1Again, outsider3("127.0.0.3", "127.0.0.1"), outsider4("127.0.0.4", "127.0.0.1"),
        target("127.0.0.2", "127.0.0.1"), targetAgain("127.0.0.2", "127.0.0.1");
    struct Case {
        RawPeer& peer;
        bool served;
    };
    int targetsTransfer = 0;
    for (const Case& c : std::vector<Case>{{outsider1, true},
                                           {outsider1Again, false}, // its address's one
                                           {outsider3, true},
                                           {outsider4, false}, // the outsiders' two
                                           {target, true},
                                           {targetAgain, false}}) { // the target's one
        c.peer.send(m_h.port(), request(1, "f"));
        const transport::Datagram answer = c.peer.expect();
        EXPECT_EQ(opcodeOf(answer), c.served ? tftp::OpDATA : tftp::OpERROR) << c.peer.port();
        if (!c.served)
            EXPECT_EQ(errorTextOf(answer), busy);
        else if (&c.peer == &target)
            targetsTransfer = answer.peerPort;
    }
    ASSERT_TRUE(m_h.waitRefusals(3));
    const auto refusals = m_h.refusals();
    EXPECT_EQ(refusals[0].second.limit, tftp::Refusal::Limit::TransfersPerAddress);
    EXPECT_EQ(refusals[1].second.limit, tftp::Refusal::Limit::Transfers);
    EXPECT_EQ(refusals[1].first.share, "outsiders");
    EXPECT_EQ(refusals[2].second.limit, tftp::Refusal::Limit::Transfers);
    EXPECT_EQ(refusals[2].first.share, "target");
    EXPECT_EQ(m_h.server().transferCount(), 3u);

    target.send(targetsTransfer, ack(1));
    for (std::uint16_t block = 2; block <= 4; ++block) {
        const transport::Datagram d = target.expect();
        ASSERT_EQ(numberOf(d), block);
        target.send(d.peerPort, ack(block));
    }
    ASSERT_TRUE(m_h.waitCompletions(1));
    EXPECT_EQ(m_h.completions()[0].result.request.share, "target");
    EXPECT_TRUE(m_h.completions()[0].success);
}

// A "timeout" above the share's cap is left out of the OACK and the server's own
// wait holds: a silent peer's transfer ends after its waits, not after the peer's
// 255 s. One within the cap is answered.
TEST_F(TftpServerTest, AShareCapsTheTimeoutItsRequestersMayAsk)
{
    using namespace std::string_literals;
    m_h.settings.resendWait = std::chrono::milliseconds(200);
    m_h.settings.resends = 2;
    m_h.handlers.shareOf = [](const tftp::FileRequest&) {
        return tftp::TransferShare{.name = "outsiders", .maxTransfers = 4, .longestTimeoutSeconds = 5};
    };
    m_h.start();
    put("f", patternBytes(2000));
    m_peer.send(m_h.port(), request(1, "f", "octet", "timeout\000255\0blksize\0001024\0"s));
    const transport::Datagram oack = m_peer.expect();
    ASSERT_EQ(opcodeOf(oack), tftp::OpOACK);
    EXPECT_EQ(oackOptions(oack.bytes), (std::map<std::string, std::string>{{"blksize", "1024"}}));
    m_peer.send(oack.peerPort, ack(0)); // and silent from then on
    EXPECT_EQ(numberOf(m_peer.expect(1000)), 1);
    EXPECT_EQ(numberOf(m_peer.expect(1000)), 1); // after the server's wait, not 255 s
    const transport::Datagram timeout = m_peer.expect(1000);
    EXPECT_EQ(errorTextOf(timeout), "Timeout");
    ASSERT_TRUE(m_h.waitCompletions(1, std::chrono::seconds(2)));
    EXPECT_FALSE(m_h.completions()[0].success);
    EXPECT_EQ(m_h.completions()[0].result.request.share, "outsiders");

    RawPeer within;
    within.send(m_h.port(), request(1, "f", "octet", "timeout\0005\0"s));
    EXPECT_EQ(oackOptions(within.expect().bytes), (std::map<std::string, std::string>{{"timeout", "5"}}));
}

// The wait before a resend and the number of sends are settings. A silent peer of a
// two-block file times out after them; of a one-block file, the transfer ends
// complete but unacknowledged.
TEST_F(TftpServerTest, ResendWaitAndCountAreSettings)
{
    m_h.settings.resendWait = std::chrono::milliseconds(200);
    m_h.settings.resends = 2;
    m_h.start();
    put("small", "tiny");
    put("large", patternBytes(600));
    for (const bool shortFile : {true, false}) {
        SCOPED_TRACE(shortFile ? "one block" : "two blocks");
        m_peer.send(m_h.port(), request(1, shortFile ? "small" : "large"));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(numberOf(m_peer.expect(1000)), 1);
        EXPECT_EQ(numberOf(m_peer.expect(1000)), 1);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
        const std::size_t done = shortFile ? 1 : 2;
        if (!shortFile) {
            EXPECT_EQ(errorTextOf(m_peer.expect(1000)), "Timeout");
        }
        ASSERT_TRUE(m_h.waitCompletions(done, std::chrono::seconds(2)));
        EXPECT_FALSE(m_peer.receive(300));
        const tftp::TransferResult r = m_h.completions()[done - 1].result;
        EXPECT_EQ(r.complete(), shortFile);
        EXPECT_FALSE(r.acknowledged);
    }
}

// A read request from the port of a transfer that has sent its last block and waits
// for its ACK: the peer has moved on. That transfer ends at once, delivered but
// unacknowledged, and sends nothing more; the new request is served. A transfer from
// that port still in the middle of its file is left alone.
TEST_F(TftpServerTest, ANewRequestFromThePortEndsATransferThatWaitsForItsLastAck)
{
    const std::string f = patternBytes(600), g = patternBytes(1500, 2);
    put("f", f);
    put("g", g);
    m_peer.send(m_h.port(), request(1, "f"));
    const transport::Datagram f1 = m_peer.expect();
    m_peer.send(f1.peerPort, ack(1));
    EXPECT_EQ(numberOf(m_peer.expect()), 2); // the last block, never acknowledged
    const auto asked = std::chrono::steady_clock::now();
    m_peer.send(m_h.port(), request(1, "g"));
    ASSERT_TRUE(m_h.waitCompletions(1, std::chrono::seconds(1)));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
    const tftp::TransferResult delivered = m_h.completions()[0].result;
    EXPECT_EQ(delivered.request.fileName, "f");
    EXPECT_TRUE(delivered.complete());
    EXPECT_FALSE(delivered.acknowledged);
    EXPECT_EQ(delivered.bytes, 600);

    // g's blocks arrive, and nothing more from f's port, past f's resend time.
    const transport::Datagram g1 = m_peer.expect();
    ASSERT_EQ(numberOf(g1), 1);
    ASSERT_NE(g1.peerPort, f1.peerPort);
    m_peer.send(m_h.port(), request(1, "f")); // g is mid-file: it goes on
    const transport::Datagram f1again = m_peer.expect();
    EXPECT_EQ(numberOf(f1again), 1);
    std::string rest = payloadOf(g1);
    m_peer.send(g1.peerPort, ack(1));
    ASSERT_NO_FATAL_FAILURE(readRest(2, rest));
    EXPECT_EQ(rest, g);
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    while (const auto late = m_peer.receive(0))
        EXPECT_NE(late->peerPort, f1.peerPort) << "the delivered transfer sent again";
    ASSERT_TRUE(m_h.waitCompletions(2));
    EXPECT_EQ(m_h.completions()[1].result.request.fileName, "g");
    EXPECT_TRUE(m_h.completions()[1].result.acknowledged);
}

// A stranger on the transfer's port gets code 5; the transfer completes regardless.
TEST_F(TftpServerTest, StrangerGetsUnknownTransferIdWhileTheTransferCompletes)
{
    const std::string file = patternBytes(3 * 512 + 1);
    put("f", file);
    RawPeer stranger;
    m_peer.send(m_h.port(), request(1, "f"));
    std::string received;
    ASSERT_NO_FATAL_FAILURE(readRest(1, received, [&](const transport::Datagram& d) {
        if (numberOf(d) != 2)
            return;
        stranger.send(d.peerPort, ack(2));
        const transport::Datagram e = stranger.expect();
        EXPECT_EQ(opcodeOf(e), tftp::OpERROR);
        EXPECT_EQ(numberOf(e), 5);
        EXPECT_EQ(e.peerPort, d.peerPort);
    }));
    EXPECT_EQ(received, file);
    ASSERT_TRUE(m_h.waitCompletions(1));
    EXPECT_TRUE(m_h.completions()[0].success);
}

// A peer's ERROR mid-file ends the transfer as a failure, answered with code 0
// "Operation aborted". After the last block it ends it as delivered, unacknowledged
// and unanswered: the peer has the file and may be refusing a resent block on the
// port of its next one.
TEST_F(TftpServerTest, PeersErrorAbortsTheTransferUnlessItHasTheLastBlock)
{
    put("f", patternBytes(3 * 512 + 7));
    for (std::uint16_t errorAfter : {1, 4}) {
        SCOPED_TRACE(errorAfter);
        m_peer.send(m_h.port(), request(1, "f"));
        transport::Datagram d;
        for (std::uint16_t block = 1; block <= errorAfter; ++block) {
            d = m_peer.expect();
            ASSERT_EQ(numberOf(d), block);
            if (block < errorAfter)
                m_peer.send(d.peerPort, ack(block));
        }
        m_peer.send(d.peerPort, std::string("\0\5\0\5stop\0", 10));
        if (errorAfter == 1) {
            const transport::Datagram answer = m_peer.expect();
            EXPECT_EQ(numberOf(answer), 0);
            EXPECT_EQ(errorTextOf(answer), "Operation aborted");
        } else {
            EXPECT_FALSE(m_peer.receive(300)) << "an answer to an ERROR after the last block";
        }
    }
    ASSERT_TRUE(m_h.waitCompletions(2));
    for (const Completion& c : m_h.completions()) { // in the order they ended, which need not be the requests'
        const bool wholeFile = c.result.bytes == 3 * 512 + 7;
        EXPECT_EQ(c.success, wholeFile);
        EXPECT_FALSE(c.result.acknowledged);
        EXPECT_EQ(c.result.message, wholeFile ? "" : "Operation aborted");
    }
}

// A lost block before the short one: the short out-of-order DATA changes nothing;
// the file is complete only when the missing block and then the short one arrive.
TEST_F(TftpServerTest, WriteEndsOnlyOnTheShortBlockInOrder)
{
    m_h.handlers.write = writesToRoot();
    m_h.start();
    const std::string b1 = patternBytes(512, 1), b2 = patternBytes(512, 2), b3 = patternBytes(30, 3);
    put("up.bin", patternBytes(5000)); // an existing file is emptied first
    m_peer.send(m_h.port(), request(2, "up.bin"));
    const transport::Datagram ack0 = m_peer.expect();
    ASSERT_EQ(ack0.bytes, ack(0));
    const int port = ack0.peerPort;
    m_peer.send(port, data(1, b1));
    EXPECT_EQ(m_peer.expect().bytes, ack(1));
    m_peer.send(port, data(3, b3)); // block 2 was "lost"
    EXPECT_EQ(m_peer.expect(1000).bytes, ack(1));
    EXPECT_EQ(m_peer.expect(3000).bytes, ack(1)); // silence is no end here: ACK 1 once more
    m_peer.send(port, data(2, b2));
    EXPECT_EQ(m_peer.expect().bytes, ack(2));
    m_peer.send(port, data(3, b3));
    EXPECT_EQ(m_peer.expect().bytes, ack(3));
    m_peer.send(port, data(3, b3)); // repeated last block: final ACK again
    EXPECT_EQ(m_peer.expect(1000).bytes, ack(3));
    ASSERT_TRUE(m_h.waitCompletions(1));
    EXPECT_TRUE(m_h.completions()[0].success);
    EXPECT_TRUE(m_h.completions()[0].write);
    EXPECT_EQ(readFile(m_h.dir() / "up.bin"), b1 + b2 + b3);
}

TEST_F(TftpServerTest, FailedWriteReportsProgressWithCodeThree)
{
    std::atomic<int> destroyed{0};
    m_h.handlers.write = [&](const tftp::FileRequest&) {
        return std::make_unique<WatchedStream>(&destroyed, "", 1024);
    };
    m_h.start();
    m_peer.send(m_h.port(), request(2, "x"));
    const int port = m_peer.expect().peerPort;
    transport::Datagram reply;
    for (std::uint16_t block = 1; block <= 3; ++block) {
        m_peer.send(port, data(block, patternBytes(512, block)));
        reply = m_peer.expect();
    }
    EXPECT_EQ(opcodeOf(reply), tftp::OpERROR);
    EXPECT_EQ(numberOf(reply), 3);
    EXPECT_EQ(errorTextOf(reply), "Unable to complete write request, progress halted at 1024 bytes");
    ASSERT_TRUE(m_h.waitCompletions(1));
    EXPECT_FALSE(m_h.completions()[0].success);
    EXPECT_EQ(destroyed, 1);
}

// More than 65535 blocks: numbers roll over to 0, in both directions.
class TftpRollover : public TftpServerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(TftpRollover, BlockNumbersRollOverAfter65535)
{
    const bool write = GetParam();
    const std::string file = patternBytes(65537 * 512 + 3); // 65538 blocks: ..., 65535, 0, 1, 2
    if (!write) {
        put("big", file);
        EXPECT_EQ(fetch(m_peer, m_h.port(), request(1, "big")), file); // matches DATA numbers on 16 bits
    } else {
        m_h.handlers.write = writesToRoot();
        m_h.start();
        m_peer.send(m_h.port(), request(2, "big.up"));
        const int port = m_peer.expect().peerPort;
        std::uint16_t block = 0;
        for (std::size_t offset = 0;; offset += 512) {
            ++block;
            const std::string_view chunk = std::string_view(file).substr(std::min(offset, file.size()), 512);
            m_peer.send(port, data(block, std::string(chunk)));
            const transport::Datagram a = m_peer.expect();
            ASSERT_EQ(a.bytes, ack(block)) << "at offset " << offset;
            if (chunk.size() < 512)
                break;
        }
        EXPECT_EQ(block, 2);
    }
    ASSERT_TRUE(m_h.waitCompletions(1));
    EXPECT_TRUE(m_h.completions()[0].success);
    if (write) {
        EXPECT_TRUE(readFile(m_h.dir() / "big.up") == file);
    }
}

INSTANTIATE_TEST_SUITE_P(BothWays, TftpRollover, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("write") : std::string("read"); });

// A request for a handler's stream reaches a server in a process that can open no
// further file (the transfer's socket); exits 0 when the requester heard why and the
// engine freed the stream.
[[noreturn]] void startWithoutSocketsAndCheckTheStream()
{
    std::atomic<int> destroyed{0};
    RawPeer peer;
    tftp::TftpServer server({.address = "127.0.0.1", .port = 0}, {.read = [&](const tftp::FileRequest&) {
                                return std::make_unique<WatchedStream>(&destroyed, "x");
                            }});
    server.start();
    const int lowestFree = ::dup(0);
    const rlimit noMore{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
    if (lowestFree < 0 || ::close(lowestFree) != 0 || ::setrlimit(RLIMIT_NOFILE, &noMore) != 0)
        std::_Exit(2);
    peer.send(server.boundPort(), request(1, "f"));
    const std::optional<transport::Datagram> reply = peer.receive();
    if (!reply || opcodeOf(*reply) != tftp::OpERROR)
        std::_Exit(3); // a socket could be had after all, or no answer
    std::_Exit(destroyed == 1 ? 0 : 1);
}

// The engine owns every stream a handler gives: it frees it once the transfer has
// ended, before the report, whether the transfer completed or not.
TEST_F(TftpServerTest, TheEngineFreesEveryStreamBeforeTheReport)
{
    std::atomic<int> destroyed{0};
    std::vector<int> destroyedAtReport;
    const std::string payload = patternBytes(600);
    m_h.handlers.read = [&](const tftp::FileRequest&) { return std::make_unique<WatchedStream>(&destroyed, payload); };
    m_h.handlers.transferFinished = [&](const tftp::TransferResult&) { destroyedAtReport.push_back(destroyed); };
    m_h.start();
    EXPECT_EQ(fetch(m_peer, m_h.port(), request(1, "any")), payload);
    ASSERT_TRUE(m_h.waitCompletions(1)); // the reports' order is what is looked at
    m_peer.send(m_h.port(), request(1, "any"));
    const transport::Datagram first = m_peer.expect();
    m_peer.send(first.peerPort, std::string("\0\5\0\0gone\0", 9)); // the peer aborts mid-file
    ASSERT_TRUE(m_h.waitCompletions(2));
    EXPECT_EQ(destroyedAtReport, (std::vector<int>{1, 2}));
    EXPECT_TRUE(m_h.completions()[0].success);
    EXPECT_FALSE(m_h.completions()[1].success);
}

// One result per transfer: what was asked, by whom, how it went, how much moved,
// with which block size, which file, and when.
TEST_F(TftpServerTest, AFinishedTransferReportsOneResult)
{
    const std::string file = patternBytes(3000);
    put("f", file);
    const auto before = std::chrono::system_clock::now();
    EXPECT_EQ(fetch(m_peer, m_h.port(), request(1, "f", "octet", std::string("blksize\0001024\0", 13))), file);
    ASSERT_TRUE(m_h.waitCompletions(1));
    const tftp::TransferResult r = m_h.completions()[0].result;
    EXPECT_TRUE(r.complete());
    EXPECT_TRUE(r.acknowledged);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.request.fileName, "f");
    EXPECT_EQ(r.request.peer.address, "127.0.0.1");
    EXPECT_EQ(r.request.peer.port, m_peer.port());
    EXPECT_FALSE(r.request.write);
    EXPECT_EQ(r.request.options.blockSize, 1024);
    EXPECT_EQ(r.blockSize, 1024);
    EXPECT_EQ(r.bytes, 3000);
    ASSERT_TRUE(r.file);
    EXPECT_EQ(r.file->size, 3000);
    EXPECT_LE(before, r.started);
    EXPECT_LE(r.started, r.ended);

    m_peer.send(m_h.port(), request(1, "f"));
    const transport::Datagram first = m_peer.expect();
    m_peer.send(first.peerPort, std::string("\0\5\0\0gone\0", 9));
    ASSERT_TRUE(m_h.waitCompletions(2));
    const tftp::TransferResult failed = m_h.completions()[1].result;
    EXPECT_FALSE(failed.complete());
    EXPECT_FALSE(failed.acknowledged);
    EXPECT_EQ(failed.message, "Operation aborted");
    EXPECT_EQ(failed.bytes, 512);
}

// While transfers run, the server lists them with how far each has got.
TEST_F(TftpServerTest, ProgressListsTheRunningTransfers)
{
    put("f", patternBytes(2000));
    EXPECT_TRUE(m_h.server().progress().empty());
    m_peer.send(m_h.port(), request(1, "f"));
    const transport::Datagram first = m_peer.expect();
    m_peer.send(first.peerPort, ack(1));
    const transport::Datagram second = m_peer.expect();
    const std::vector<tftp::TransferProgress> running = m_h.server().progress();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].request.fileName, "f");
    EXPECT_EQ(running[0].request.peer.port, m_peer.port());
    EXPECT_EQ(running[0].bytes, 1024);
    EXPECT_EQ(running[0].size, 2000);
    std::string rest;
    ASSERT_NO_FATAL_FAILURE(readRest(2, rest));
    ASSERT_TRUE(m_h.waitCompletions(1));
    EXPECT_TRUE(m_h.server().progress().empty());
}

// A handler's stream is the engine's: when its transfer cannot start for want of a
// socket, the engine frees it.
TEST(TftpServerStart, GrantedStreamIsFreedWhenItsTransferCannotStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWithoutSocketsAndCheckTheStream(), ::testing::ExitedWithCode(0), "");
}

// Another thread (the progress tick) reads the stream's position while the transfer
// reads the stream: the position only grows and ends at the size (and tsan sees no race).
TEST_F(TftpServerTest, PositionIsReadableFromAnotherThreadDuringATransfer)
{
    const std::string file = patternBytes(300 * 512 + 5);
    std::atomic<int> destroyed{0};
    std::mutex positionMutex;
    transport::Stream::SharedPosition served; // outlives the stream, which the engine frees
    m_h.handlers.read = [&](const tftp::FileRequest&) {
        auto stream = std::make_unique<WatchedStream>(&destroyed, file);
        std::lock_guard lock(positionMutex);
        served = stream->sharePosition();
        return stream;
    };
    m_h.start();
    std::atomic<bool> done{false};
    std::int64_t last = 0;
    bool monotonic = true;
    std::thread tick([&] {
        while (!done) {
            for (const tftp::TransferProgress& running : m_h.server().progress()) {
                monotonic = monotonic && running.bytes >= last;
                last = running.bytes;
            }
            std::this_thread::yield();
        }
    });
    EXPECT_EQ(fetch(m_peer, m_h.port(), request(1, "f")), file);
    ASSERT_TRUE(m_h.waitCompletions(1));
    done = true;
    tick.join();
    EXPECT_TRUE(monotonic);
    std::lock_guard lock(positionMutex);
    EXPECT_EQ(served->load(), static_cast<std::int64_t>(file.size()));
}

// Switching the server off stops new requests only; a running transfer completes.
TEST_F(TftpServerTest, DeactivationLeavesRunningTransfersAlone)
{
    const std::string file = patternBytes(2000);
    put("f", file);
    m_peer.send(m_h.port(), request(1, "f"));
    const transport::Datagram first = m_peer.expect();
    m_h.server().stop();
    std::string received = payloadOf(first);
    m_peer.send(first.peerPort, ack(1));
    ASSERT_NO_FATAL_FAILURE(readRest(2, received));
    EXPECT_EQ(received, file);
    ASSERT_TRUE(m_h.waitCompletions(1));
    EXPECT_TRUE(m_h.completions()[0].success);
    m_peer.send(m_h.port(), request(1, "f"));
    EXPECT_FALSE(m_peer.receive(300));
}

// A port held on one address does not stop a server on another; on the held
// address the failure names the address and port. As root the port is 69 itself, as
// an update run binds it on the host address while a TFTP server holds loopback's.
TEST(TftpServerBind, APortHeldOnOneAddressLeavesTheOthersFree)
{
    transport::UdpSocket holder;
    try {
        holder.bind("127.0.0.1", ::geteuid() == 0 ? 69 : 0);
    } catch (const transport::AddressInUseError&) {
        GTEST_SKIP() << "another program holds UDP port 69 of 127.0.0.1, perhaps on every address";
    }
    const int port = holder.localPort();
    TempDir root;
    writeFile(root / "f", "on 127.0.0.2");
    tftp::TftpServer other({.address = "127.0.0.2", .port = port, .rootDirectory = root.path().string()}, {});
    ASSERT_NO_THROW(other.start());
    RawPeer peer("127.0.0.2");
    EXPECT_EQ(fetch(peer, port, request(1, "f")), "on 127.0.0.2");

    tftp::TftpServer held({.address = "127.0.0.1", .port = port}, {});
    try {
        held.start();
        FAIL() << "bound a port in use";
    } catch (const transport::AddressInUseError& e) {
        EXPECT_EQ(std::string(e.what()), "Could not bind socket. Address and port are already in use. (UDP port " +
                                             std::to_string(port) + " on 127.0.0.1)");
    }
}

// A server on every address answers each request from the address it came to: a
// request to 127.0.0.2 gets its DATA from 127.0.0.2, one to 127.0.0.3 from there,
// and so does a refusal.
TEST(TftpServerBind, TransfersAnswerFromTheAddressTheRequestCameTo)
{
    TempDir root;
    const std::string file = patternBytes(700);
    writeFile(root / "f", file);
    tftp::TftpServer server({.address = "", .port = 0, .rootDirectory = root.path().string()}, {});
    server.start();
    for (const std::string address : {"127.0.0.2", "127.0.0.3"}) {
        SCOPED_TRACE(address);
        RawPeer peer("127.0.0.1", address);
        peer.send(server.boundPort(), request(1, "f"));
        std::string received;
        for (std::uint16_t block = 1; block <= 2; ++block) {
            const transport::Datagram d = peer.expect();
            ASSERT_EQ(opcodeOf(d), tftp::OpDATA);
            EXPECT_EQ(d.peerIP, address);
            received += payloadOf(d);
            peer.send(d.peerPort, ack(block));
        }
        EXPECT_EQ(received, file);
        peer.send(server.boundPort(), request(1, "missing"));
        const transport::Datagram refusal = peer.expect();
        EXPECT_EQ(opcodeOf(refusal), tftp::OpERROR);
        EXPECT_EQ(refusal.peerIP, address);
    }
}

// Requests and reports run on the UI thread.
TEST(TftpServerUiThread, EventsRunOnTheUiThread)
{
    TestEventLoop ui;
    ServerHarness h(&ui);
    std::thread::id readFileThread;
    h.handlers.read = [&](const tftp::FileRequest&) {
        readFileThread = std::this_thread::get_id();
        return tftp::ServeFromRoot{};
    };
    h.start();
    writeFile(h.dir() / "f", "abc");
    RawPeer peer;
    std::optional<std::string> fetched;
    std::thread client([&] { fetched = fetch(peer, h.port(), request(1, "f")); });
    EXPECT_TRUE(ui.runUntil([&] { return !h.completions().empty(); }));
    client.join();
    EXPECT_EQ(fetched, "abc");
    EXPECT_EQ(readFileThread, std::this_thread::get_id());
    EXPECT_EQ(h.completions().at(0).thread, std::this_thread::get_id());
}

// The transfer thread never waits for the UI thread: while that thread runs nothing,
// a finished transfer's result waits in its queue and another transfer runs to its
// end. Both are reported, in order, once the UI thread runs again.
TEST(TftpServerUiThread, ABusyUiThreadHoldsNoTransferUp)
{
    TestEventLoop ui;
    ServerHarness h(&ui);
    h.start();
    writeFile(h.dir() / "a", "one block");
    const std::string b = patternBytes(3 * 512 + 5);
    writeFile(h.dir() / "b", b);
    RawPeer peerA, peerB;
    peerA.send(h.port(), request(1, "a"));
    peerB.send(h.port(), request(1, "b"));
    ASSERT_TRUE(ui.runUntil([&] { return h.server().transferCount() == 2; })); // requests are served there
    const transport::Datagram a = peerA.expect();
    peerA.send(a.peerPort, ack(1));
    ASSERT_TRUE(ui.waitQueued()); // a's result, not run
    std::string received;
    for (std::uint16_t block = 1; block <= 4; ++block) {
        const transport::Datagram d = peerB.expect(1000);
        ASSERT_EQ(numberOf(d), block) << "the transfer thread waits for the UI thread";
        received += payloadOf(d);
        peerB.send(d.peerPort, ack(block));
    }
    EXPECT_EQ(received, b);
    EXPECT_TRUE(h.completions().empty());
    ASSERT_TRUE(ui.runUntil([&] { return h.completions().size() == 2; }));
    EXPECT_EQ(h.completions()[0].result.request.fileName, "a");
    EXPECT_EQ(h.completions()[1].result.request.fileName, "b");
    EXPECT_TRUE(h.completions()[0].success && h.completions()[1].success);
}

// Destroying the server mid-transfer ends the transfer at once: its peer hears so.
TEST(TftpServerLifetime, DestroyedWhileATransferWaitsForItsPeer)
{
    ServerHarness h;
    h.start();
    writeFile(h.dir() / "f", patternBytes(5000));
    RawPeer peer;
    peer.send(h.port(), request(1, "f"));
    EXPECT_EQ(numberOf(peer.expect()), 1); // and never acknowledged
    h.destroyServer();
    const transport::Datagram bye = peer.expect();
    EXPECT_EQ(opcodeOf(bye), tftp::OpERROR);
    EXPECT_EQ(errorTextOf(bye), "Server shutting down");
    EXPECT_TRUE(h.completions().empty() || !h.completions()[0].success);
}

// Destroyed on the UI thread while an ending transfer waits for that thread: no
// deadlock, no report, and the stream is freed.
TEST(TftpServerLifetime, DestroyedOnTheUiThreadWhileAReportWaits)
{
    TestEventLoop ui;
    auto h = std::make_unique<ServerHarness>(&ui);
    std::atomic<int> destroyed{0};
    h->handlers.read = [&](const tftp::FileRequest&) { return std::make_unique<WatchedStream>(&destroyed, "abc"); };
    h->start();
    RawPeer peer;
    peer.send(h->port(), request(1, "f"));
    ASSERT_TRUE(ui.runUntil([&] { return h->server().transferCount() == 1; }));
    const transport::Datagram d = peer.expect();
    peer.send(d.peerPort, ack(1));
    ASSERT_TRUE(ui.waitQueued()); // the report, posted and waiting
    h->destroyServer();           // on this, the UI thread
    EXPECT_TRUE(h->completions().empty());
    EXPECT_EQ(destroyed, 1);
    ui.runUntil([] { return false; }, std::chrono::milliseconds(50)); // the cancelled task does nothing
    EXPECT_TRUE(h->completions().empty());
}

} // namespace
