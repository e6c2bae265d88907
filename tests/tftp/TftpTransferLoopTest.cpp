// The transfer loop bytes-in, bytes-out: a scripted peer on a simulated clock, no
// sockets. The end-of-transfer rules live here in full; the socket tests repeat the main ones.
#include "tftp/TftpTransferLoop.h"
#include "TftpTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace tftptest;
using namespace std::string_literals;

namespace
{

const std::string kPeerIp = "127.0.0.1";
const int kPeerPort = 40000;

// Plays a script on a clock of its own: each step is a datagram that arrives some
// milliseconds after the wait began, silence for the rest of the wait, or a change
// made to the served file. Past its end the transfer is stopped.
class ScriptedIo final : public tftp::TransferIo
{
  public:
    struct Step {
        bool silence = false;
        bool movedOn = false; // the peer asks anew from its port
        std::string bytes{};
        int afterMs = 0;
        int fromPort = kPeerPort;
        std::function<void(const std::string& file)> alterFile{};
    };
    std::deque<Step> script;
    std::string file;                       // what alterFile steps change
    std::vector<std::string> sent;          // to the peer
    std::vector<int> sentAtMs;              // when each of them went out
    std::vector<std::string> sentElsewhere; // to strangers
    int failSends = 0;                      // sends to the peer that fail first, as the socket may

    Clock::time_point now() const override { return m_now; }

    void sendToPeer(const char* data, std::size_t size) override
    {
        if (failSends > 0) {
            --failSends;
            throw transport::SocketError(ENOBUFS);
        }
        sent.emplace_back(data, size);
        sentAtMs.push_back(
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(m_now - kStart).count()));
    }
    void sendTo(const std::string&, int, const char* data, std::size_t size) override
    {
        sentElsewhere.emplace_back(data, size);
    }
    Wait receive(int timeoutMs, std::size_t, transport::Datagram& datagram) override
    {
        while (!script.empty() && script.front().alterFile) {
            script.front().alterFile(file);
            script.pop_front();
        }
        if (script.empty())
            return Wait::Stopped;
        Step& step = script.front();
        if (step.movedOn) {
            script.pop_front();
            return Wait::MovedOn;
        }
        if (step.silence || step.afterMs >= timeoutMs) {
            m_now += std::chrono::milliseconds(timeoutMs);
            if (step.silence)
                script.pop_front();
            else
                step.afterMs -= timeoutMs; // arrives in a later wait
            return Wait::Silence;
        }
        m_now += std::chrono::milliseconds(step.afterMs);
        datagram.bytes = step.bytes;
        datagram.peerIP = kPeerIp;
        datagram.peerPort = step.fromPort;
        datagram.truncated = false;
        script.pop_front();
        return Wait::Datagram;
    }

  private:
    static constexpr Clock::time_point kStart{std::chrono::hours(1)};
    Clock::time_point m_now = kStart;
};

using Step = ScriptedIo::Step;

Step silence()
{
    return {.silence = true};
}
Step from(std::string bytes, int afterMs = 1)
{
    return {.bytes = std::move(bytes), .afterMs = afterMs};
}
Step movedOn()
{
    return {.movedOn = true};
}
Step alter(std::function<void(const std::string& file)> change)
{
    return {.alterFile = std::move(change)};
}

tftp::TransferOutcome play(bool sending, transport::Stream& stream, ScriptedIo& io, std::int32_t blockSize = 0)
{
    tftp::TftpTransferLoop loop(sending, stream, blockSize, kPeerIp, kPeerPort);
    return loop.run(io);
}

// How a send ended: acknowledged, complete without the last ACK, or the failure's message.
const std::string kAcknowledged = "acknowledged";
const std::string kUnacknowledged = "unacknowledged";

std::string endOf(const tftp::TransferOutcome& outcome)
{
    if (outcome.complete)
        return outcome.acknowledged ? kAcknowledged : kUnacknowledged;
    return outcome.message;
}

// The send side against each kind of peer, serving a real file of three blocks
// (512, 512, 100 bytes): which DATA packets went out and when, and how it ended.
// A failure's ERROR goes out after the last DATA; an unacknowledged end sends nothing more.
TEST(TftpTransferLoop, SendSideAgainstPeerBehaviours)
{
    struct DataSent {
        std::uint16_t block;
        int atMs;
        bool operator==(const DataSent&) const = default;
    };
    struct PeerBehaviour {
        const char* what;
        std::vector<Step> script;
        std::vector<DataSent> data;
        std::string end = kAcknowledged;
        std::size_t fileSize = 2 * 512 + 100;
        int failSends = 0;
    };
    auto append = [](const std::string& file) { std::ofstream(file, std::ios::app) << "more"; };
    auto rewrite = [](const std::string& file) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.write("same size, other bytes", 22);
    };
    auto cut = [](const std::string& file) { std::filesystem::resize_file(file, 600); };
    const std::string changed = "File changed while it was being sent";
    const std::vector<PeerBehaviour> behaviours = {
        {"acknowledges each block", {from(ack(1)), from(ack(2)), from(ack(3))}, {{1, 0}, {2, 1}, {3, 2}}},
        {"duplicates each ACK at once",
         {from(ack(1)), from(ack(1), 0), from(ack(2)), from(ack(2), 0), from(ack(3))},
         {{1, 0}, {2, 1}, {3, 2}}},
        {"duplicates an ACK 499 ms later",
         {from(ack(1)), from(ack(1), 499), from(ack(2)), from(ack(3))},
         {{1, 0}, {2, 1}, {3, 501}}},
        {"re-sends its ACK after 700 ms: the pending DATA again at once",
         {from(ack(1)), from(ack(1), 700), from(ack(2)), from(ack(3))},
         {{1, 0}, {2, 1}, {2, 701}, {3, 702}}},
        {"re-sends an older ACK after 700 ms",
         {from(ack(1)), from(ack(2)), from(ack(0), 700), from(ack(3))},
         {{1, 0}, {2, 1}, {3, 2}, {3, 702}}},
        {"silent after the last block: sent three times, then complete",
         {from(ack(1)), from(ack(2)), silence(), silence(), silence()},
         {{1, 0}, {2, 1}, {3, 2}, {3, 1502}, {3, 3002}},
         kUnacknowledged},
        {"acknowledges the last block after one silent wait",
         {from(ack(1)), from(ack(2)), silence(), from(ack(3), 10)},
         {{1, 0}, {2, 1}, {3, 2}, {3, 1502}}},
        {"duplicates ACK 2 and then goes silent: the last block still sent three times",
         {from(ack(1)), from(ack(2)), from(ack(2), 0), silence(), silence(), silence()},
         {{1, 0}, {2, 1}, {3, 2}, {3, 1502}, {3, 3002}},
         kUnacknowledged},
        {"sends ERROR after the last block: delivered",
         {from(ack(1)), from(ack(2)), silence(), from("\0\5\0\5no\0"s)},
         {{1, 0}, {2, 1}, {3, 2}, {3, 1502}},
         kUnacknowledged},
        {"sends ERROR before the last block",
         {from(ack(1)), from("\0\5\0\0no\0"s)},
         {{1, 0}, {2, 1}},
         "Operation aborted"},
        {"asks anew after the last block: delivered at once",
         {from(ack(1)), from(ack(2)), movedOn()},
         {{1, 0}, {2, 1}, {3, 2}},
         kUnacknowledged},
        {"goes silent before the last block",
         {from(ack(1)), silence(), silence(), silence()},
         {{1, 0}, {2, 1}, {2, 1501}, {2, 3001}},
         "Timeout"},
        {"keeps re-sending a stale ACK but acknowledges nothing new",
         {from(ack(1)), from(ack(1), 600), silence(), from(ack(1), 600), silence(), from(ack(1), 600), silence()},
         {{1, 0}, {2, 1}, {2, 601}, {2, 1501}, {2, 2101}, {2, 3001}, {2, 3601}},
         "Timeout"},
        {"answers with datagrams that are no ACK (empty, one byte, no block number)",
         {from(""), from("\4"), from("\0\4\0"s), from(ack(1)), from(ack(2)), from(ack(3))},
         {{1, 0}, {2, 4}, {3, 5}}},
        {"loses the first DATA on the way out",
         {silence(), from(ack(1)), from(ack(2)), from(ack(3))},
         {{1, 1500}, {2, 1501}, {3, 1502}},
         kAcknowledged,
         2 * 512 + 100,
         1},
        {"takes a one-block file and goes silent",
         {silence(), silence(), silence()},
         {{1, 0}, {1, 1500}, {1, 3000}},
         kUnacknowledged,
         100},
        {"acknowledges an empty file", {from(ack(1))}, {{1, 0}}, kAcknowledged, 0},
        {"while the file is appended to", {alter(append), from(ack(1)), from(ack(2))}, {{1, 0}, {2, 1}}, changed},
        {"while the file is rewritten in place",
         {from(ack(1)), alter(rewrite), from(ack(2))},
         {{1, 0}, {2, 1}},
         changed},
        {"while the file is cut short", {alter(cut), from(ack(1))}, {{1, 0}}, changed},
    };
    for (const PeerBehaviour& b : behaviours) {
        SCOPED_TRACE(b.what);
        TempDir dir;
        ScriptedIo io;
        io.file = dir / "f";
        writeFile(io.file, patternBytes(b.fileSize));
        // An old modification time: a rewrite within the same clock tick still shows.
        const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, io.file.c_str(), anHourAgo, 0), 0);
        transport::FileStream stream(io.file, transport::FileStream::Mode::OpenRegular);
        io.script.assign(b.script.begin(), b.script.end());
        io.failSends = b.failSends;
        const tftp::TransferOutcome outcome = play(true, stream, io);

        EXPECT_EQ(endOf(outcome), b.end);
        const bool failed = !outcome.complete;
        ASSERT_FALSE(failed && io.sent.empty());
        if (failed) {
            EXPECT_EQ(tftp::readU16(io.sent.back().data()), tftp::OpERROR);
            EXPECT_EQ(io.sent.back().substr(tftp::kHeaderSize), b.end + '\0');
        }
        std::vector<DataSent> data;
        for (std::size_t i = 0; i + (failed ? 1 : 0) < io.sent.size(); ++i) {
            ASSERT_EQ(tftp::readU16(io.sent[i].data()), tftp::OpDATA);
            data.push_back({tftp::readU16(io.sent[i].data() + 2), io.sentAtMs[i]});
        }
        EXPECT_EQ(data, b.data);
        EXPECT_TRUE(io.script.empty()) << io.script.size() << " steps left unplayed";
    }
}

TEST(TftpTransferLoop, EmptyStreamIsOneEmptyDataBlock)
{
    transport::MemoryStream stream;
    ScriptedIo io;
    io.script = {from(ack(1))};
    EXPECT_TRUE(play(true, stream, io).complete);
    ASSERT_EQ(io.sent.size(), 1u);
    EXPECT_EQ(io.sent[0], "\0\3\0\1"s);
}

// The receive side completes only on the short block that comes next in order.
TEST(TftpTransferLoop, ReceiveSideEndsOnlyOnTheShortBlockInOrder)
{
    const std::string block1 = patternBytes(512, 1), block2 = patternBytes(200, 2);
    transport::MemoryStream stream;
    ScriptedIo io;
    io.script = {
        from(data(1, block1)),
        from(data(3, "lost-before-me")), // short, out of order: nothing changes
        silence(),                       // so silence is no end: ACK 1 again
        from("\0\3\0"s),                 // no block number: ignored
        from(data(2, block2)),
        from(data(2, block2)), // a repeated last block: final ACK again, not written twice
        silence(),
    };
    const tftp::TransferOutcome outcome = play(false, stream, io);
    EXPECT_TRUE(outcome.complete) << outcome.message;
    EXPECT_TRUE(outcome.acknowledged);
    EXPECT_EQ(stream.bytes(), block1 + block2);
    const std::vector<std::string> acks = {ack(0), ack(1), ack(1), ack(1), ack(1), ack(2), ack(2)};
    EXPECT_EQ(io.sent, acks);
}

TEST(TftpTransferLoop, StrangersGetCodeFiveAndDoNotDisturb)
{
    transport::MemoryStream stream(patternBytes(100));
    ScriptedIo io;
    io.script = {{.bytes = ack(1), .afterMs = 1, .fromPort = kPeerPort + 1}, from(ack(1))};
    EXPECT_TRUE(play(true, stream, io).complete);
    ASSERT_EQ(io.sentElsewhere.size(), 1u);
    EXPECT_EQ(io.sentElsewhere[0].substr(0, 4), "\0\5\0\5"s);
    EXPECT_EQ(io.sent.size(), 1u); // the stranger made nothing go out again
}

TEST(TftpTransferLoop, WrongDirectionIsAnUnexpectedOperation)
{
    transport::MemoryStream out(patternBytes(100)), in;
    ScriptedIo sendIo, receiveIo;
    sendIo.script = {from(data(1, "x"))};
    receiveIo.script = {from(ack(0))};
    EXPECT_EQ(play(true, out, sendIo).message, "Unexpected operation from 127.0.0.1:40000");
    EXPECT_EQ(play(false, in, receiveIo).message, "Unexpected operation from 127.0.0.1:40000");
    EXPECT_EQ(sendIo.sent.back(),
              tftp::buildError(tftp::TftpErrorCode::IllegalOperation, "Unexpected operation from 127.0.0.1:40000"));
}

} // namespace
