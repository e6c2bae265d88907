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
#include <set>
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
    std::set<int> failing;                  // the sends to the peer that fail, as the socket may: counted from 0

    Clock::time_point now() const override { return m_now; }

    void sendToPeer(const char* data, std::size_t size) override
    {
        if (failing.contains(m_attempts++))
            throw transport::SocketError(ENOBUFS);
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
    int m_attempts = 0;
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

tftp::TransferOutcome play(bool sending, transport::Stream& stream, ScriptedIo& io, tftp::RequestOptions asked = {})
{
    tftp::TftpTransferLoop loop(sending, stream, asked, kPeerIp, kPeerPort);
    return loop.run(io);
}

// How a send ended: acknowledged, complete without the last ACK, or the failure's message.
const std::string kAcknowledged = "acknowledged";
const std::string kUnacknowledged = "unacknowledged";
const std::string kSendFailed = "Cannot send to the peer: No buffer space available";

std::string endOf(const tftp::TransferOutcome& outcome)
{
    if (outcome.complete)
        return outcome.acknowledged ? kAcknowledged : kUnacknowledged;
    return outcome.message;
}

struct DataSent {
    std::uint16_t block;
    int atMs;
    bool operator==(const DataSent&) const = default;
};

// A peer's behaviour as a script, and what the send side must make of it: the DATA
// packets that go out and when, and how the transfer ends.
struct PeerBehaviour {
    const char* what;
    std::vector<Step> script;
    std::vector<DataSent> data;
    std::string end = kAcknowledged;
    std::size_t fileSize = 2 * 512 + 100;
    std::set<int> failing{};
};

// Serves a real file of b.fileSize bytes to the behaviour with the options asked.
// Besides DATA, only the OACK (first, when expected) and a failure's ERROR (last) go
// out; an unacknowledged end sends nothing more.
void playBehaviour(const PeerBehaviour& b, const tftp::RequestOptions& asked = {}, const std::string& oack = {})
{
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
    io.failing = b.failing;
    const tftp::TransferOutcome outcome = play(true, stream, io, asked);

    EXPECT_EQ(endOf(outcome), b.end);
    const bool failed = !outcome.complete;
    ASSERT_FALSE(failed && io.sent.empty());
    if (failed) {
        EXPECT_EQ(tftp::readU16(io.sent.back().data()), tftp::OpERROR);
        EXPECT_EQ(io.sent.back().substr(tftp::kHeaderSize), b.end + '\0');
    }
    std::size_t first = 0;
    if (!oack.empty()) {
        ASSERT_FALSE(io.sent.empty());
        EXPECT_EQ(io.sent[0], oack);
        while (first < io.sent.size() && io.sent[first] == oack)
            ++first;
    }
    std::vector<DataSent> data;
    for (std::size_t i = first; i + (failed ? 1 : 0) < io.sent.size(); ++i) {
        ASSERT_EQ(tftp::readU16(io.sent[i].data()), tftp::OpDATA);
        data.push_back({tftp::readU16(io.sent[i].data() + 2), io.sentAtMs[i]});
        const std::string expected = patternBytes(b.fileSize).substr((data.back().block - 1) * std::size_t{512}, 512);
        EXPECT_TRUE(io.sent[i].substr(tftp::kHeaderSize) == expected) << "block " << data.back().block;
    }
    EXPECT_EQ(data, b.data);
    EXPECT_TRUE(io.script.empty()) << io.script.size() << " steps left unplayed";
}

// The send side against each kind of peer, serving a real file of three blocks
// (512, 512, 100 bytes) in lock-step.
TEST(TftpTransferLoop, SendSideAgainstPeerBehaviours)
{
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
        {"re-sends its ACK after 700 ms: nothing goes out before the wait ends",
         {from(ack(1)), from(ack(1), 700), from(ack(2)), from(ack(3))},
         {{1, 0}, {2, 1}, {3, 702}}},
        {"re-sends its ACK after 700 ms and then waits: the pending DATA when the wait ends",
         {from(ack(1)), from(ack(1), 700), silence(), from(ack(2)), from(ack(3))},
         {{1, 0}, {2, 1}, {2, 1501}, {3, 1502}}},
        {"re-sends an older ACK after 700 ms",
         {from(ack(1)), from(ack(2)), from(ack(0), 700), from(ack(3))},
         {{1, 0}, {2, 1}, {3, 2}}},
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
        {"keeps re-sending a stale ACK but acknowledges nothing new: DATA once a wait, then Timeout",
         {from(ack(1)), from(ack(1), 600), silence(), from(ack(1), 600), silence(), from(ack(1), 600), silence()},
         {{1, 0}, {2, 1}, {2, 1501}, {2, 3001}},
         "Timeout"},
        {"answers with datagrams that are no ACK (empty, one byte, no block number)",
         {from(""), from("\4"), from("\0\4\0"s), from(ack(1)), from(ack(2)), from(ack(3))},
         {{1, 0}, {2, 4}, {3, 5}}},
        {"loses the first DATA on the way out",
         {silence(), from(ack(1)), from(ack(2)), from(ack(3))},
         {{1, 1500}, {2, 1501}, {3, 1502}},
         kAcknowledged,
         2 * 512 + 100,
         {0}},
        {"takes a one-block file and goes silent",
         {silence(), silence(), silence()},
         {{1, 0}, {1, 1500}, {1, 3000}},
         kUnacknowledged,
         100},
        {"the last block's first send fails, a resend leaves: complete after the silent waits",
         {from(ack(1)), from(ack(2)), silence(), silence(), silence()},
         {{1, 0}, {2, 1}, {3, 1502}, {3, 3002}},
         kUnacknowledged,
         2 * 512 + 100,
         {2}},
        {"every send of the last block fails: the transfer fails and never completes",
         {from(ack(1)), from(ack(2)), silence(), silence()},
         {{1, 0}, {2, 1}},
         kSendFailed,
         2 * 512 + 100,
         {2, 3, 4}},
        {"the peer acknowledges a last block that never left: no answer",
         {from(ack(1)), from(ack(2)), from(ack(3), 10), silence(), silence()},
         {{1, 0}, {2, 1}},
         kSendFailed,
         2 * 512 + 100,
         {2, 3, 4}},
        {"every send of a one-block file fails", {silence(), silence()}, {}, kSendFailed, 100, {0, 1, 2}},
        {"acknowledges an empty file", {from(ack(1))}, {{1, 0}}, kAcknowledged, 0},
        {"while the file is appended to", {alter(append), from(ack(1)), from(ack(2))}, {{1, 0}, {2, 1}}, changed},
        {"while the file is rewritten in place",
         {from(ack(1)), alter(rewrite), from(ack(2))},
         {{1, 0}, {2, 1}},
         changed},
        // What was read ahead goes out; the cut shows before the last block, as every change does.
        {"while the file is cut short", {alter(cut), from(ack(1)), from(ack(2))}, {{1, 0}, {2, 1}}, changed},
    };
    for (const PeerBehaviour& b : behaviours)
        playBehaviour(b);
}

// A window of four blocks (RFC 7440) under loss, duplication and reordering, serving
// ten blocks (nine of 512 bytes and one of 100): the OACK goes out first and waits
// for ACK 0; then each window, the last one short.
TEST(TftpTransferLoop, WindowUnderLoss)
{
    const std::string oack = "\0\6windowsize\0004\0"s;
    auto window = [](std::uint16_t from, std::uint16_t to, int atMs) {
        std::vector<DataSent> blocks;
        for (std::uint16_t block = from; block <= to; ++block)
            blocks.push_back({block, atMs});
        return blocks;
    };
    auto join = [](std::initializer_list<std::vector<DataSent>> parts) {
        std::vector<DataSent> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    auto append = [](const std::string& file) { std::ofstream(file, std::ios::app) << "more"; };
    // The OACK acknowledged, then ACK 0 again and again until the third silent wait ends.
    auto staleAcksEvery50Ms = [] {
        std::vector<Step> script{from(ack(0))};
        for (int i = 0; i < 89; ++i)
            script.push_back(from(ack(0), 50));
        script.push_back(silence());
        return script;
    };
    const std::size_t size = 9 * 512 + 100;
    const std::vector<PeerBehaviour> behaviours = {
        {"acknowledges the last block of each window",
         {from(ack(0)), from(ack(4)), from(ack(8)), from(ack(10))},
         join({window(1, 4, 1), window(5, 8, 2), window(9, 10, 3)}),
         kAcknowledged,
         size},
        {"loses block 6: acknowledges block 5, the window slides from there",
         {from(ack(0)), from(ack(4)), from(ack(5)), from(ack(9)), from(ack(10))},
         join({window(1, 4, 1), window(5, 8, 2), window(6, 9, 3), window(10, 10, 4)}),
         kAcknowledged,
         size},
        {"its ACK of a window is lost: after a silent wait the window again from its first unacknowledged block",
         {from(ack(0)), from(ack(4)), silence(), from(ack(8)), from(ack(10))},
         join({window(1, 4, 1), window(5, 8, 2), window(5, 8, 1502), window(9, 10, 1503)}),
         kAcknowledged,
         size},
        {"duplicates an ACK at once: ignored",
         {from(ack(0)), from(ack(4)), from(ack(4), 0), from(ack(8)), from(ack(10))},
         join({window(1, 4, 1), window(5, 8, 2), window(9, 10, 3)}),
         kAcknowledged,
         size},
        {"repeats an ACK after 700 ms: nothing goes out again",
         {from(ack(0)), from(ack(4)), from(ack(4), 700), from(ack(8)), from(ack(10))},
         join({window(1, 4, 1), window(5, 8, 2), window(9, 10, 703)}),
         kAcknowledged,
         size},
        {"sends a stale ACK 0 every 50 ms: the window once a wait, then Timeout", staleAcksEvery50Ms(),
         join({window(1, 4, 1), window(1, 4, 1501), window(1, 4, 3001)}), "Timeout", size},
        {"acknowledges one block after another at once: a lost block goes out again once a wait, else new ones",
         {from(ack(0)), from(ack(1)), from(ack(2)), from(ack(3)), from(ack(4)), from(ack(5)), from(ack(6)),
          from(ack(7)), from(ack(8)), from(ack(9)), from(ack(10))},
         join({window(1, 4, 1), window(2, 5, 2), {{6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}}}),
         kAcknowledged,
         size},
        {"reorders ACKs: the later first, the older then stale and ignored",
         {from(ack(0)), from(ack(3)), from(ack(2)), from(ack(7)), from(ack(10))},
         join({window(1, 4, 1), window(4, 7, 2), window(8, 10, 4)}),
         kAcknowledged,
         size},
        {"acknowledges a block not yet sent: stale",
         {from(ack(0)), from(ack(6)), from(ack(4)), from(ack(8)), from(ack(10))},
         join({window(1, 4, 1), window(5, 8, 3), window(9, 10, 4)}),
         kAcknowledged,
         size},
        {"loses the last block: acknowledges block 9, only block 10 again",
         {from(ack(0)), from(ack(4)), from(ack(8)), from(ack(9)), from(ack(10))},
         join({window(1, 4, 1), window(5, 8, 2), window(9, 10, 3), window(10, 10, 4)}),
         kAcknowledged,
         size},
        {"silent after the last window: sent three times, then complete",
         {from(ack(0)), from(ack(4)), from(ack(8)), silence(), silence(), silence()},
         join({window(1, 4, 1), window(5, 8, 2), window(9, 10, 3), window(9, 10, 1503), window(9, 10, 3003)}),
         kUnacknowledged,
         size},
        {"silent mid-file: the window three times, then Timeout",
         {from(ack(0)), from(ack(4)), silence(), silence(), silence()},
         join({window(1, 4, 1), window(5, 8, 2), window(5, 8, 1502), window(5, 8, 3002)}),
         "Timeout",
         size},
        {"the file grows before the last window: it never goes out",
         {from(ack(0)), from(ack(4)), alter(append), from(ack(8))},
         join({window(1, 4, 1), window(5, 8, 2)}),
         "File changed while it was being sent",
         size},
        {"a file of whole windows ends with an empty block",
         {from(ack(0)), from(ack(4)), from(ack(8)), from(ack(9))},
         join({window(1, 4, 1), window(5, 8, 2), window(9, 9, 3)}),
         kAcknowledged,
         8 * 512},
    };
    for (const PeerBehaviour& b : behaviours)
        playBehaviour(b, {.windowSize = 4}, oack);
}

// A "timeout" of 5 s carries a transfer through a 6-second outage that the default
// 1.5 s wait, three times, does not; three silent waits still end it.
TEST(TftpTransferLoop, TimeoutOptionSetsTheWait)
{
    const std::string oack = "\0\6timeout\0005\0"s;
    playBehaviour({"loses DATA 2 and its first resend",
                   {from(ack(0)), from(ack(1)), silence(), silence(), from(ack(2)), from(ack(3))},
                   {{1, 1}, {2, 2}, {2, 5002}, {2, 10002}, {3, 10003}}},
                  {.timeout = 5}, oack);
    playBehaviour({"silent for good",
                   {from(ack(0)), from(ack(1)), silence(), silence(), silence()},
                   {{1, 1}, {2, 2}, {2, 5002}, {2, 10002}},
                   "Timeout"},
                  {.timeout = 5}, oack);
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

// The receive side's final ACK counts as sent only once a send of it succeeded.
TEST(TftpTransferLoop, ReceiveSideIsAcknowledgedOnlyWhenItsLastAckLeft)
{
    for (const bool ackLeaves : {true, false}) {
        SCOPED_TRACE(ackLeaves ? "the final ACK leaves" : "the final ACK's send fails");
        transport::MemoryStream stream;
        ScriptedIo io;
        io.script = {from(data(1, "short")), silence()};
        if (!ackLeaves)
            io.failing = {1}; // ACK 0 leaves, ACK 1 does not
        const tftp::TransferOutcome outcome = play(false, stream, io);
        EXPECT_TRUE(outcome.complete) << outcome.message;
        EXPECT_EQ(outcome.acknowledged, ackLeaves);
        EXPECT_EQ(stream.bytes(), "short");
    }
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
