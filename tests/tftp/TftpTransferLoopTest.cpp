// The transfer loop bytes-in, bytes-out: a scripted peer, no sockets, no clocks.
// The end-of-transfer rules live here in full; the socket tests repeat the main ones.
#include "TftpTransferLoop.h"
#include "TftpTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

using namespace tftptest;
using namespace std::string_literals;

namespace
{

const std::string PeerIP = "127.0.0.1";
const int PeerPort = 40000;

// Plays a script: each receive() takes the next step; past its end the transfer is stopped.
class ScriptedIo final : public TransferIo
{
  public:
    struct Step {
        bool silence = false;
        std::string bytes;
        int fromPort = PeerPort;
    };
    std::deque<Step> script;
    std::vector<std::string> sent;          // to the peer
    std::vector<std::string> sentElsewhere; // to strangers
    int failSends = 0;                      // sends to the peer that fail first, as the socket may

    void sendToPeer(const char* data, std::size_t size) override
    {
        if (failSends > 0) {
            --failSends;
            throw SocketError(ENOBUFS);
        }
        sent.emplace_back(data, size);
    }
    void sendTo(const std::string&, int, const char* data, std::size_t size) override
    {
        sentElsewhere.emplace_back(data, size);
    }
    Wait receive(int, std::size_t, Datagram& datagram) override
    {
        if (script.empty())
            return Wait::Stopped;
        Step step = std::move(script.front());
        script.pop_front();
        if (step.silence)
            return Wait::Silence;
        datagram.bytes = step.bytes;
        datagram.peerIP = PeerIP;
        datagram.peerPort = step.fromPort;
        datagram.truncated = false;
        return Wait::Datagram;
    }
};

ScriptedIo::Step silence()
{
    return {true, {}, PeerPort};
}
ScriptedIo::Step from(std::string bytes)
{
    return {false, std::move(bytes), PeerPort};
}

struct Outcome {
    bool completed = false;
    bool endReached = false;
    std::string failure;
};

Outcome play(bool sending, Stream& stream, ScriptedIo& io, std::int32_t blockSize = 0)
{
    TftpTransferLoop loop(sending, stream, blockSize, PeerIP, PeerPort);
    Outcome outcome;
    try {
        loop.run(io);
        outcome.completed = true;
    } catch (const std::exception& e) {
        outcome.failure = e.what();
    }
    outcome.endReached = loop.endReached();
    return outcome;
}

// The send side succeeds only once the last block is acknowledged.
TEST(TftpTransferLoop, SendSideSucceedsOnlyOnTheLastBlocksAck)
{
    struct Case {
        const char* what;
        std::vector<ScriptedIo::Step> afterLastData;
        bool completed;
        std::string failure;
        std::size_t lastDataSends; // how often the short last DATA went out
    };
    const std::vector<Case> cases = {
        {"acknowledged", {from(ack(2))}, true, "", 1},
        {"silent: resent, then Timeout", {silence(), silence(), silence()}, false, "Timeout", 3},
        {"older ACK: resent, not ended", {from(ack(1)), from(ack(1)), from(ack(2))}, true, "", 3},
        {"peer's ERROR after the last block", {from("\0\5\0\0no\0"s)}, false, "Operation aborted", 1},
        {"short ACK is no answer", {from("\0\4\0"s), from(ack(2))}, true, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream stream(patternBytes(512 + 100));
        ScriptedIo io;
        io.script.push_back(from(ack(1)));
        for (const auto& step : c.afterLastData)
            io.script.push_back(step);
        const Outcome outcome = play(true, stream, io);
        EXPECT_EQ(outcome.completed, c.completed);
        EXPECT_EQ(outcome.endReached, c.completed);
        EXPECT_EQ(outcome.failure, c.failure);
        std::size_t lastSends = 0;
        for (const std::string& p : io.sent)
            lastSends += p.size() == 104 && p.compare(0, 4, "\0\3\0\2"s) == 0;
        EXPECT_EQ(lastSends, c.lastDataSends);
    }
}

// What does not answer the pending DATA sends it again but never ends the transfer
// by itself; only wait periods count, and stale ACKs do not reset that count.
TEST(TftpTransferLoop, NonAnswersAndLostSendsLeaveTheEndToTheWaitPeriods)
{
    struct Case {
        const char* what;
        std::vector<ScriptedIo::Step> script;
        int failSends;
        std::string failure; // empty: completes
        std::size_t dataSends;
    };
    const std::vector<Case> cases = {
        {"empty datagram", {from(""), from(ack(1))}, 0, "", 2},
        {"one byte", {from("\4"), from(ack(1))}, 0, "", 2},
        {"send to the peer fails: lost, sent again after the period", {silence(), from(ack(1))}, 1, "", 1},
        {"stale ACKs between silences",
         {from(ack(0)), silence(), from(ack(0)), silence(), from(ack(0)), silence(), from(ack(1))},
         0,
         "Timeout",
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream stream(patternBytes(100));
        ScriptedIo io;
        io.script.assign(c.script.begin(), c.script.end());
        io.failSends = c.failSends;
        const Outcome outcome = play(true, stream, io);
        EXPECT_EQ(outcome.completed, c.failure.empty());
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(io.sent.size(), c.dataSends);
    }
}

TEST(TftpTransferLoop, EmptyStreamIsOneEmptyDataBlock)
{
    MemoryStream stream;
    ScriptedIo io;
    io.script = {from(ack(1))};
    EXPECT_TRUE(play(true, stream, io).completed);
    ASSERT_EQ(io.sent.size(), 1u);
    EXPECT_EQ(io.sent[0], "\0\3\0\1"s);
}

// The receive side completes only on the short block that comes next in order.
TEST(TftpTransferLoop, ReceiveSideEndsOnlyOnTheShortBlockInOrder)
{
    const std::string block1 = patternBytes(512, 1), block2 = patternBytes(200, 2);
    MemoryStream stream;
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
    const Outcome outcome = play(false, stream, io);
    EXPECT_TRUE(outcome.completed) << outcome.failure;
    EXPECT_TRUE(outcome.endReached);
    EXPECT_EQ(stream.bytes(), block1 + block2);
    const std::vector<std::string> acks = {ack(0), ack(1), ack(1), ack(1), ack(1), ack(2), ack(2)};
    EXPECT_EQ(io.sent, acks);
}

TEST(TftpTransferLoop, StrangersGetCodeFiveAndDoNotDisturb)
{
    MemoryStream stream(patternBytes(100));
    ScriptedIo io;
    io.script = {{false, ack(1), PeerPort + 1}, from(ack(1))};
    EXPECT_TRUE(play(true, stream, io).completed);
    ASSERT_EQ(io.sentElsewhere.size(), 1u);
    EXPECT_EQ(io.sentElsewhere[0].substr(0, 4), "\0\5\0\5"s);
    EXPECT_EQ(io.sent.size(), 1u); // the stranger made nothing go out again
}

TEST(TftpTransferLoop, WrongDirectionIsAnUnexpectedOperation)
{
    MemoryStream out(patternBytes(100)), in;
    ScriptedIo sendIo, receiveIo;
    sendIo.script = {from(data(1, "x"))};
    receiveIo.script = {from(ack(0))};
    EXPECT_EQ(play(true, out, sendIo).failure, "Unexpected operation from 127.0.0.1:40000");
    EXPECT_EQ(play(false, in, receiveIo).failure, "Unexpected operation from 127.0.0.1:40000");
}

} // namespace
