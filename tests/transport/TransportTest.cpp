// The datagram components on loopback: delivery, bad datagrams, binding failures
// and shutting down while the listener waits on the UI thread.
#include "IdException.h"
#include "IdUDPServer.h"
#include "Socket.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Received {
    std::string bytes;
    std::thread::id thread;
};

class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.AddBinding().IP = "127.0.0.1";
        server.OnUDPRead = [this](TIdUDPServer&, TStream& data, TIdSocketHandle& binding) {
            std::string bytes(static_cast<std::size_t>(data.Size()), '\0');
            data.Read(bytes.data(), bytes.size());
            received.push_back({bytes, std::this_thread::get_id()});
            peerPort = binding.PeerPort;
        };
        server.SetActive(true);
    }

    void send(const std::string& bytes) { sender.sendTo("127.0.0.1", server.BoundPort(), bytes.data(), bytes.size()); }

    TestEventLoop ui;
    TIdUDPServer server{&ui};
    UdpSocket sender;
    std::vector<Received> received;
    int peerPort = 0;
};

TEST_F(DeliveryTest, DatagramsReachTheHandlerUnchangedInOrderOnTheUiThread)
{
    std::string binary(256, '\0');
    for (int i = 0; i < 256; ++i)
        binary[static_cast<std::size_t>(i)] = static_cast<char>(i);
    const std::vector<std::string> sent = {"first", binary, std::string(8192, '\xff')};
    for (const std::string& bytes : sent)
        send(bytes);

    ASSERT_TRUE(ui.runUntil([&] { return received.size() == sent.size(); }));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(received[i].bytes, sent[i]) << "datagram " << i;
        EXPECT_EQ(received[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(peerPort, sender.localPort());
}

TEST_F(DeliveryTest, EmptyAndOversizedDatagramsAreDroppedAndListeningGoesOn)
{
    send("");
    send(std::string(8193, 'x'));
    send("still listening");

    ASSERT_TRUE(ui.runUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received.front().bytes, "still listening");
    EXPECT_FALSE(ui.runUntil([&] { return received.size() > 1; }, std::chrono::milliseconds(200)));
}

TEST_F(DeliveryTest, StoppingWhileTheListenerWaitsOnTheUiThreadDoesNotHang)
{
    send("never handled");
    ASSERT_TRUE(ui.waitQueued());

    server.SetActive(false); // the UI thread (this one) is not serving: the wait must be released
    EXPECT_FALSE(server.Active());

    ui.runUntil([] { return false; }, std::chrono::milliseconds(50)); // the stale task runs nothing
    EXPECT_TRUE(received.empty());
}

TEST(Binding, PortInUseOnTheAddressIsReportedInTheComponentsWords)
{
    UdpSocket holder;
    holder.bind("127.0.0.1", 0);
    TIdUDPServer server;
    TIdSocketHandle& binding = server.AddBinding();
    binding.IP = "127.0.0.1";
    binding.Port = holder.localPort();
    try {
        server.SetActive(true);
        FAIL() << "a second socket bound to a taken port";
    } catch (const EIdException& failure) {
        EXPECT_STREQ(failure.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(server.Active());
}

TEST(Binding, OtherBindErrorsCarryTheSystemsErrorNumberAndText)
{
    TIdUDPServer server;
    server.AddBinding().IP = "192.0.2.77"; // not an address of this host
    try {
        server.SetActive(true);
        FAIL();
    } catch (const EIdSocketError& failure) {
        EXPECT_EQ(failure.LastError(), EADDRNOTAVAIL);
        EXPECT_EQ(std::string(failure.what()), "Socket Error # 99\r\nCannot assign requested address");
    }
}

TEST(Binding, NoBindingsMeansEveryAddressOnTheDefaultPort)
{
    TestEventLoop ui;
    TIdUDPServer server(&ui);
    std::string got;
    server.OnUDPRead = [&](TIdUDPServer&, TStream& data, TIdSocketHandle&) {
        got.resize(static_cast<std::size_t>(data.Size()));
        data.Read(got.data(), got.size());
    };
    server.SetActive(true);
    UdpSocket sender;
    sender.sendTo("127.0.0.2", server.BoundPort(), "any", 3);
    ASSERT_TRUE(ui.runUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, "any");
}

} // namespace
