// Switching the datagram server off and on while datagrams arrive: it never hangs,
// also when stopped from inside its own handler, and it always starts again.
#include "TestEventLoop.h"
#include "UdpServer.h"
#include "UdpSocket.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{

// Serves the stand-in UI thread until pred holds; also returns when nothing is posted,
// as with a server that delivers on its own thread.
bool serveUntil(TestEventLoop& ui, const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
        if (ui.runUntil(pred, 10ms))
            return true;
    return pred();
}

// A loopback port that was free a moment ago, for a server that must start again on the same one.
int freeLoopbackPort()
{
    UdpSocket probe;
    probe.bind("127.0.0.1", 0);
    return probe.localPort();
}

TEST(Stopping, SwitchingOffAndOnUnderAFloodNeverHangs)
{
    Watchdog watchdog(120s, "switching a flooded server off and on");
    TestEventLoop ui;
    std::atomic<int> delivered{0};
    const int port = freeLoopbackPort();
    UdpServer server({.address = "127.0.0.1", .port = port},
                     {.received = [&](const IncomingDatagram&) { ++delivered; }}, &ui);
    server.start();

    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        UdpSocket socket;
        for (int sent = 0; flooding && sent < 50'000'000; ++sent) {
            try {
                socket.sendTo("127.0.0.1", port, "x", 1);
            } catch (const std::exception&) {
            }
        }
    });
    for (int round = 0; round < 2000; ++round) {
        // The UI thread serves a delivery, then stops a little later each round, so
        // the stop meets the listener at every point between two deliveries.
        const int before = delivered;
        serveUntil(
            ui, [&] { return delivered > before; }, 200ms);
        const auto stopAt = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 100);
        while (std::chrono::steady_clock::now() < stopAt) {
        }
        server.stop();
        ASSERT_FALSE(server.running());
        server.start();
    }
    const int before = delivered;
    EXPECT_TRUE(serveUntil(ui, [&] { return delivered > before; }));
    flooding = false;
    flood.join();
}

// Stopped by its own handler, on the UI thread or (without one) on the listener thread.
class StopInsideDelivery : public ::testing::TestWithParam<bool>
{
};

TEST_P(StopInsideDelivery, ReturnsAndTheServerStartsAgainOnItsPort)
{
    Watchdog watchdog(60s, "stopping a server from its own handler");
    TestEventLoop ui;
    std::atomic<int> handled{0};
    std::atomic<bool> stoppedInside{false};
    const int port = freeLoopbackPort();
    UdpServer* self = nullptr;
    UdpServer server({.address = "127.0.0.1", .port = port},
                     {.received =
                          [&](const IncomingDatagram& datagram) {
                              if (++handled == 1) {
                                  self->stop();
                                  stoppedInside = !self->running();
                                  datagram.reply("bye"); // its socket still answers until the handler returns
                              }
                          }},
                     GetParam() ? nullptr : &ui);
    self = &server;
    server.start();
    UdpSocket peer;
    peer.bind("127.0.0.1", 0);

    peer.sendTo("127.0.0.1", port, "stop", 4);
    ASSERT_TRUE(serveUntil(ui, [&] { return handled == 1; }));
    EXPECT_TRUE(stoppedInside);
    const auto answer = waitReadable(peer.fd(), 5000) ? receiveDatagram(peer.fd(), 100, false) : std::nullopt;
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->bytes, "bye");

    server.start();
    ASSERT_TRUE(server.running());
    peer.sendTo("127.0.0.1", port, "again", 5);
    EXPECT_TRUE(serveUntil(ui, [&] { return handled == 2; }));
}

INSTANTIATE_TEST_SUITE_P(BothDeliveries, StopInsideDelivery, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnTheListener" : "OnTheUiThread"; });

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZDV_NO_FORKED_CHILDREN // ThreadSanitizer cannot start threads in a child of a threaded process
#endif
#endif

#ifndef ZDV_NO_FORKED_CHILDREN
// The system refuses the listener thread: starting fails, leaves the server off,
// and the server starts once threads can be made again.
TEST(Stopping, ARefusedListenerThreadLeavesTheServerOff)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Root is exempt from the process limit: become an ordinary user first.
            if (::geteuid() == 0 && ::setuid(65534) != 0)
                std::_Exit(10);
            rlimit limit{};
            ::getrlimit(RLIMIT_NPROC, &limit);
            const rlim_t usual = limit.rlim_cur;
            limit.rlim_cur = 1;
            ::setrlimit(RLIMIT_NPROC, &limit);
            int outcome = 0;
            {
                UdpServer server({.address = "127.0.0.1"}, {});
                try {
                    server.start();
                    outcome = 11; // the limit did not bite: this proves nothing
                } catch (const std::system_error&) {
                    outcome = server.running() ? 12 : 0;
                }
                limit.rlim_cur = usual;
                ::setrlimit(RLIMIT_NPROC, &limit);
                if (outcome == 0) {
                    server.start();
                    outcome = server.running() ? 0 : 13;
                }
            } // the destructor must not throw either
            std::_Exit(outcome);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

} // namespace
