// The datagram components on loopback: delivery, bad datagrams, binding failures
// and shutting down while the listener waits on the UI thread.
#include "TestEventLoop.h"
#include "transport/NetworkErrors.h"
#include "transport/UdpServer.h"
#include "transport/UdpSocket.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace
{

// One delivered datagram, with its bytes copied and the thread that the handler ran on.
struct Received {
    std::string bytes;
    std::thread::id thread;
};

class DeliveryTest : public ::testing::Test
{
  protected:
    void SetUp() override { m_server.start(); }

    void send(const std::string& bytes)
    {
        m_sender.sendTo("127.0.0.1", m_server.boundPort(), bytes.data(), bytes.size());
    }

    // Returns the reasons in the order they were reported, and checks on the way that each drop
    // names m_sender's port. The lock is held throughout because the listener may still be adding
    // to the list.
    std::vector<transport::DroppedDatagram::Reason> dropped()
    {
        std::lock_guard lock(m_droppedMutex);
        std::vector<transport::DroppedDatagram::Reason> reasons;
        for (const transport::DroppedDatagram& datagram : m_dropped) {
            EXPECT_EQ(datagram.senderPort, m_sender.localPort());
            reasons.push_back(datagram.reason);
        }
        return reasons;
    }

    TestEventLoop m_ui;
    transport::UdpSocket m_sender;
    std::vector<Received> m_received;
    int m_peerPort = 0;
    int m_batches = 0;
    std::mutex m_droppedMutex; // drops are told on the listener thread
    std::vector<transport::DroppedDatagram> m_dropped;
    // Declared last so that it is destroyed first: its handlers use the members above, and it
    // holds a pointer to m_ui.
    transport::UdpServer m_server{
        {.address = "127.0.0.1"},
        {.received =
             [this](const transport::IncomingDatagram& datagram) {
                 m_received.push_back({std::string(datagram.bytes()), std::this_thread::get_id()});
                 m_peerPort = datagram.senderPort();
             },
         .batchDelivered = [this] { ++m_batches; },
         .dropped =
             [this](const transport::DroppedDatagram& datagram) {
                 // Pairs with the lock in dropped(), which reads the list from the test's thread.
                 std::lock_guard lock(m_droppedMutex);
                 m_dropped.push_back(datagram);
             }},
        &m_ui};
};

using Reason = transport::DroppedDatagram::Reason;

TEST_F(DeliveryTest, DatagramsReachTheHandlerUnchangedInOrderOnTheUiThread)
{
    // Holds every byte value from 0 to 255. The zero at the front would cut the datagram to
    // nothing if it were handled as a C string.
    std::string binary(256, '\0');
    for (int i = 0; i < 256; ++i)
        binary[static_cast<std::size_t>(i)] = static_cast<char>(i);
    // 8192 bytes is the largest size expected to get through; the next test sends 8193 and expects
    // a drop.
    const std::vector<std::string> sent = {"first", binary, std::string(8192, '\xff')};
    for (const std::string& bytes : sent)
        send(bytes);

    // The size can be read in the predicate without a lock because the deliveries run on this same
    // thread, as the thread check below confirms.
    ASSERT_TRUE(m_ui.runUntil([&] { return m_received.size() == sent.size(); }));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(m_received[i].bytes, sent[i]) << "datagram " << i;
        EXPECT_EQ(m_received[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(m_peerPort, m_sender.localPort());
}

TEST_F(DeliveryTest, EmptyAndOversizedDatagramsAreDroppedAndListeningGoesOn)
{
    send("");
    send(std::string(8193, 'x'));
    send("still listening");

    // The third datagram is the marker: its arrival shows that the listener got past the two bad
    // ones.
    ASSERT_TRUE(m_ui.runUntil([&] { return !m_received.empty(); }));
    EXPECT_EQ(m_received.front().bytes, "still listening");
    // Serves the loop for another 200 ms, so that a bad datagram delivered late would still be
    // noticed.
    EXPECT_FALSE(m_ui.runUntil([&] { return m_received.size() > 1; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(dropped(), (std::vector<Reason>{Reason::Empty, Reason::TooLarge}));
}

TEST_F(DeliveryTest, StoppingWhileTheListenerWaitsOnTheUiThreadDoesNotHang)
{
    send("never handled");
    // Returns with the delivery queued but not run, which puts the listener in the state this test
    // needs: waiting on a UI thread that serves nothing.
    ASSERT_TRUE(m_ui.waitQueued());

    m_server.stop(); // the UI thread (this one) is not serving: the wait must be released
    EXPECT_FALSE(m_server.running());

    // The predicate never holds, so the loop is served for the full 50 ms and the left-over task
    // gets its chance to reach the handler.
    m_ui.runUntil([] { return false; }, std::chrono::milliseconds(50)); // the stale task runs nothing
    EXPECT_TRUE(m_received.empty());
}

TEST_F(DeliveryTest, DatagramsQueuedBeforeADropAreNotDelivered)
{
    send("queued");
    ASSERT_TRUE(m_ui.waitQueued()); // handed over, not yet delivered
    send("also queued");
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // in the socket by now
    // Two datagrams are pending in different places: "queued" is already with the UI loop, "also
    // queued" is still in the socket. Both must go, which is why two Stale drops are expected
    // below.
    m_server.dropQueued();
    // Sent after the drop, so it must be delivered; it also shows that the server goes on
    // listening.
    send("after");

    ASSERT_TRUE(m_ui.runUntil([&] { return !m_received.empty(); }));
    EXPECT_EQ(m_received.front().bytes, "after");
    EXPECT_FALSE(m_ui.runUntil([&] { return m_received.size() > 1; }, std::chrono::milliseconds(200)));
    EXPECT_GE(m_batches, 1);
    EXPECT_EQ(dropped(), (std::vector<Reason>{Reason::Stale, Reason::Stale}));
}

TEST(Binding, PortInUseOnTheAddressIsReportedInTheProgramsWords)
{
    transport::UdpSocket holder;
    // Port 0 lets the system choose a free port, which the holder then keeps, so the server below
    // is sure to meet a taken one.
    holder.bind("127.0.0.1", 0);
    transport::UdpServer server({.address = "127.0.0.1", .port = holder.localPort()}, {});
    try {
        server.start();
        FAIL() << "a second socket bound to a taken port";
    } catch (const transport::NetworkError& failure) {
        EXPECT_STREQ(failure.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(server.running());
}

TEST(Binding, OtherBindErrorsCarryTheSystemsErrorNumberAndText)
{
    transport::UdpServer server({.address = "192.0.2.77"}, {}); // not an address of this host
    try {
        server.start();
        FAIL();
    } catch (const transport::SocketError& failure) {
        EXPECT_EQ(failure.errorCode(), EADDRNOTAVAIL);
        // The number and the text are the ones Linux gives for EADDRNOTAVAIL, and the two parts
        // are joined by CR LF.
        EXPECT_EQ(std::string(failure.what()), "Socket Error # 99\r\nCannot assign requested address");
    }
}

TEST(Binding, NoAddressMeansEveryAddress)
{
    TestEventLoop ui;
    std::string got;
    transport::UdpServer server(
        {}, {.received = [&](const transport::IncomingDatagram& datagram) { got = datagram.bytes(); }}, &ui);
    server.start();
    transport::UdpSocket sender;
    sender.sendTo("127.0.0.2", server.boundPort(), "any", 3);
    ASSERT_TRUE(ui.runUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, "any");
}

} // namespace
