// Broadcasts inside a private virtual LAN: what the sender puts on the wire and
// what a receiver bound to the host's unicast address still gets.
#include "TestEventLoop.h"
#include "VirtualLan.h"
#include "transport/NetworkErrors.h"
#include "transport/UdpClient.h"
#include "transport/UdpServer.h"
#include "transport/UdpSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace
{

// A server on address:port that collects datagrams on its listener thread (no UI
// thread needed here).
class Collector
{
  public:
    // The callback runs on the server's listener thread while the test thread may be inside
    // waitFor, so the list is touched only under m_mutex. It captures this, which is sound because
    // the mutex, condition variable and list are declared, and so constructed, before m_server.
    Collector(const std::string& address, int port)
        : m_server({.address = address, .port = port},
                   {.received = [this](const transport::IncomingDatagram& datagram) {
                       // The datagram is copied into an object of its own before the lock is
                       // taken, so the lock covers only the append.
                       transport::Datagram d;
                       d.bytes = datagram.bytes();
                       d.peerIP = datagram.senderAddress();
                       d.peerPort = datagram.senderPort();
                       std::lock_guard lock(m_mutex);
                       m_datagrams.push_back(std::move(d));
                       m_arrived.notify_all();
                   }})
    {
    }
    void start() { m_server.start(); }

    // Returns a copy of everything collected once count datagrams are in or 5 s have passed. A
    // shortfall is no error here: the caller sees it in the size or contents of the result, and
    // extra datagrams that came in by then show up too.
    std::vector<transport::Datagram> waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, std::chrono::seconds(5), [&] { return m_datagrams.size() >= count; });
        return m_datagrams;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<transport::Datagram> m_datagrams;
    transport::UdpServer m_server; // last: it stops before the rest goes
};

class BroadcastTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Skipping leaves SetUp before m_lan is made, and the test body does not run, so tests may
        // use m_lan without a null check.
        if (const auto why = VirtualLan::unavailableReason())
            GTEST_SKIP() << *why;
        m_lan = std::make_unique<VirtualLan>(1);
    }
    std::unique_ptr<VirtualLan> m_lan;
};

TEST_F(BroadcastTest, SendBroadcastPutsExactlyThePayloadOnTheLimitedBroadcastFromOnePort)
{
    Collector collector("255.255.255.255", 8000); // bound to the limited broadcast address: it gets nothing else
    {
        // A socket stays in the network namespace it was created in, so the scope need only cover
        // the start.
        NamespaceScope inModule(m_lan->moduleNamespace(1));
        collector.start();
    }
    transport::UdpClient client;
    {
        NamespaceScope inHost(m_lan->hostNamespace());
        // Sent twice through one client so that the checks below can show both carry the same
        // source port.
        client.broadcast(8000, "zemta_02:");
        client.broadcast(8000, "zemta_02:");
    }

    const auto got = collector.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    for (const transport::Datagram& d : got) {
        EXPECT_EQ(d.bytes, "zemta_02:");
        EXPECT_EQ(d.peerIP, VirtualLan::hostAddress());
        EXPECT_EQ(d.peerPort, client.localPort());
    }
}

TEST_F(BroadcastTest, AReceiverOnTheHostsUnicastAddressGetsBroadcastsTooInTheirOrderOfArrival)
{
    Collector collector(VirtualLan::hostAddress(), 8002);
    {
        NamespaceScope inHost(m_lan->hostNamespace());
        collector.start();
        transport::UdpSocket local; // to another address of the host: not for this binding
        // Sent first on purpose: if the binding let it through, "loopback" would head the list and
        // break the comparison at the end.
        local.sendTo("127.0.0.1", 8002, "loopback", 8);
    }
    std::vector<std::string> sent;
    {
        NamespaceScope inModule(m_lan->moduleNamespace(1));
        transport::UdpSocket module;
        // Linux refuses a send to a broadcast address from a socket without this permission.
        module.setBroadcast(true);
        const std::string destinations[] = {"255.255.255.255", VirtualLan::hostAddress(),
                                            VirtualLan::directedBroadcast()};
        // The destinations take turns, ten datagrams each: i = 4 gives 4 % 3 = 1, the unicast
        // address. Number and destination are in the payload, so a mismatch tells which kind went
        // missing or overtook another.
        for (int i = 0; i < 30; ++i) {
            sent.push_back(std::to_string(i) + " to " + destinations[i % 3]);
            module.sendTo(destinations[i % 3], 8002, sent.back().data(), sent.back().size());
        }
    }

    std::vector<std::string> payloads;
    for (const transport::Datagram& d : collector.waitFor(sent.size()))
        payloads.push_back(d.bytes);
    EXPECT_EQ(payloads, sent);
}

TEST_F(BroadcastTest, ADatagramTooLargeForTheNetworkIsRefusedInTheProgramsWords)
{
    NamespaceScope inHost(m_lan->hostNamespace());
    transport::UdpClient client;
    try {
        // 70000 bytes exceed the 65507 that a UDP datagram over IPv4 can carry, so the send fails
        // whatever the link's MTU.
        client.broadcast(8000, std::string(70000, 'x'));
        FAIL();
    } catch (const transport::NetworkError& failure) {
        EXPECT_STREQ(failure.what(), "Package Size Too Big.");
    }
}

} // namespace
