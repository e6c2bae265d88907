// modsim as users run it: a separate process playing modules in the virtual
// LAN, searched and set up from the host namespace with the real transport.
#include "DatagramLog.h"
#include "ModsimProcess.h"
#include "VirtualLan.h"
#include "protocol/Commands.h"
#include "protocol/DiscoveryReply.h"
#include "protocol/Ports.h"
#include "transport/UdpClient.h"
#include "transport/UdpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

using modsim::printable;
using namespace protocol;
using namespace std::chrono_literals;

namespace
{

// Owns a copy of the datagram, so it stays valid after the handler has returned.
struct Received {
    std::string bytes;
    std::string from;
};

// The host's receiver, by default on 10.99.0.1:8002 as the main window binds
// it; the handler runs on the listener thread and only collects.
class ReplyCollector
{
  public:
    explicit ReplyCollector(const std::string& address = VirtualLan::hostAddress(), int port = kReplyPort)
        : m_server({.address = address, .port = port, .receiveBufferBytes = 8 << 20}, // a burst must not overflow it
                   {.received = [this](const transport::IncomingDatagram& datagram) {
                       std::lock_guard lock(m_mutex);
                       m_received.push_back({std::string(datagram.bytes()), datagram.senderAddress()});
                       m_arrived.notify_all();
                   }})
    {
        // Started in the body, when the mutex, the condition variable and the list that the
        // handler uses all exist.
        m_server.start();
    }
    // The port really bound, which a caller that asked for port 0 has to pass on to modsim.
    int port() const { return m_server.boundPort(); }

    // Waits until count datagrams have come (or 10 seconds) and takes them.
    std::vector<Received> take(std::size_t count)
    {
        // The count includes datagrams that came before the call, so a reply faster than the
        // caller isn't missed. After a timeout the result is shorter than count, and it can be
        // longer if more has come; callers check the size.
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, 10s, [&] { return m_received.size() >= count; });
        // Leaves the list empty, so the next take() counts only what arrives from here on.
        return std::exchange(m_received, {});
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Received> m_received;
    transport::UdpServer m_server; // last: it stops before the rest goes
};

// The rows a search lists, in caption order.
std::vector<DeviceRow> rowsOf(const std::vector<Received>& replies)
{
    std::vector<DeviceRow> rows;
    ExchangeSlots slots{};
    // A reply that the parser rejects gives no row, so a malformed one shows up as a missing row
    // in the comparison.
    for (const Received& r : replies)
        if (readDiscoveryReply(r.bytes, slots).accepted)
            rows.push_back(deviceRow(slots));
    // Replies from several modules arrive in no fixed order; sorting makes the rows comparable
    // with a written list.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DeviceRow& a, const DeviceRow& b) { return a.caption < b.caption; });
    return rows;
}

// What a module reports before any setup: module 2 gives MOD-02 and 00-1A-2B-00-00-02. The zero in
// front is fixed, so this holds for modules 1 to 9.
DeviceRow defaultRow(int module)
{
    return {"MOD-0" + std::to_string(module), VirtualLan::moduleAddress(module), "255.255.255.0", "10.99.0.1",
            "00-1A-2B-00-00-0" + std::to_string(module)};
}

// The hardware address the calling thread's namespace holds for a neighbour, as
// `ip neigh` prints it ("00:1a:2b:00:00:01"); empty when there is none.
std::string neighbourMac(const std::string& address)
{
    std::string entry;
    // The child process inherits the network namespace of the calling thread, so the caller must
    // already be in the host's namespace.
    if (FILE* out = ::popen(("ip neigh show " + address).c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out))
            entry += buffer;
        ::pclose(out);
    }
    // " lladdr " is 8 characters long and a MAC address in this form 17, which gives the offset
    // and the length. With several entries the first one counts.
    const std::size_t at = entry.find(" lladdr ");
    return at == std::string::npos ? std::string() : entry.substr(at + 8, 17);
}

class ModsimLan : public testing::Test
{
  protected:
    // Skipping here keeps the test body from running, so a machine that can't provide the virtual
    // LAN reports a skip and not a failure.
    void SetUp() override
    {
        if (const auto reason = VirtualLan::unavailableReason())
            GTEST_SKIP() << *reason;
    }
};

} // namespace

TEST_F(ModsimLan, AnswersDiscoveryAndAppliesAnIpSetupNamingItsMac)
{
    // The LAN comes first because modsim looks up its namespaces by this name when it starts and
    // fails if they are missing.
    VirtualLan lan(3);
    ModsimProcess modsim(MODSIM_PATH, {"--lan", lan.name(), "--count", "3"});
    ASSERT_TRUE(modsim.waitFor("3 modules ready")) << modsim.output();

    // Sockets belong to the namespace they are created in, so the collector and the client must
    // come after this line. The collector also has to listen before the first broadcast, or early
    // replies would be lost.
    NamespaceScope host(lan.hostNamespace());
    ReplyCollector replies;
    transport::UdpClient client;

    client.broadcast(kCommandPort, kDiscoveryRequest);
    const std::vector<Received> first = replies.take(3);
    ASSERT_EQ(first.size(), 3u) << modsim.output();
    for (const Received& r : first)
        EXPECT_EQ(r.bytes.size(), 140u);
    EXPECT_EQ(rowsOf(first), (std::vector<DeviceRow>{defaultRow(1), defaultRow(2), defaultRow(3)}));
    for (int m = 1; m <= 3; ++m)
        EXPECT_TRUE(modsim.waitFor("[m" + std::to_string(m) + "] recv 10.99.0.1:")) << m;
    // Each reply names the MAC address of the adapter it came from, as the host holds it.
    for (int m = 1; m <= 3; ++m) {
        // Brings the MAC into the form of `ip neigh`: 00-1A-2B-00-00-01 becomes 00:1a:2b:00:00:01.
        // The lambda takes unsigned char because tolower is undefined for negative values.
        std::string mac = defaultRow(m).mac;
        std::replace(mac.begin(), mac.end(), '-', ':');
        std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(neighbourMac(VirtualLan::moduleAddress(m)), mac) << m;
    }

    // The command is broadcast to all three modules, and only the MAC in it picks out module 2.
    const std::string command =
        buildIpSetupCommand({"NEW-02", "10.99.0.52", "255.255.0.0", "10.99.0.254", defaultRow(2).mac});
    client.broadcast(kCommandPort, command);
    ASSERT_TRUE(modsim.waitFor("[m2] ip setup applied")) << modsim.output();
    // Every module got the exact 130 bytes (each logs them before acting on
    // them); only the one with that MAC took them.
    ASSERT_TRUE(modsim.waitFor("[m1] ip setup for another module")) << modsim.output();
    ASSERT_TRUE(modsim.waitFor("[m3] ip setup for another module")) << modsim.output();
    const std::string logged = " 130 \"" + printable(command) + "\"\n";
    for (int m = 1; m <= 3; ++m) {
        const std::string line = "[m" + std::to_string(m) + "] recv 10.99.0.1:";
        // The search text joins module, sender port, length and printed bytes, so the discovery
        // request logged earlier from the same port can't match.
        const std::size_t at = modsim.output().find(line + std::to_string(client.localPort()) + logged);
        EXPECT_NE(at, std::string::npos) << "module " << m << ":\n" << modsim.output();
    }

    // A second search shows that the new values are in use and that the other two modules kept
    // theirs. NEW-02 sorts behind MOD-03, so module 2 is now the last row.
    client.broadcast(kCommandPort, kDiscoveryRequest);
    const std::vector<Received> second = replies.take(3);
    ASSERT_EQ(second.size(), 3u) << modsim.output();
    EXPECT_EQ(rowsOf(second),
              (std::vector<DeviceRow>{defaultRow(1),
                                      defaultRow(3),
                                      {"NEW-02", "10.99.0.52", "255.255.0.0", "10.99.0.254", defaultRow(2).mac}}));

    EXPECT_EQ(modsim.stop(), 0);
}

TEST_F(ModsimLan, BurstAnswersOneDiscoveryWithDistinctReplies)
{
    constexpr int kModules = 2;
    constexpr int kBurst = 500;
    VirtualLan lan(kModules);
    ModsimProcess modsim(MODSIM_PATH,
                         {"--lan", lan.name(), "--count", std::to_string(kModules), "--burst", std::to_string(kBurst)});
    ASSERT_TRUE(modsim.waitFor("modules ready")) << modsim.output();

    NamespaceScope host(lan.hostNamespace());
    ReplyCollector replies;
    transport::UdpClient client;
    client.broadcast(kCommandPort, kDiscoveryRequest);

    // 2 modules with 500 replies each make 1000 rows; a lost or rejected reply makes the size
    // check fail.
    const std::vector<DeviceRow> rows = rowsOf(replies.take(kModules * kBurst));
    ASSERT_EQ(rows.size(), std::size_t{kModules * kBurst});
    // The set drops duplicates, so equal sizes mean that no id came twice, across both modules.
    // The numbers have a fixed width, so text order is number order and the two ends show the
    // range from 1 to 1000.
    std::set<std::string> ids;
    for (const DeviceRow& row : rows)
        ids.insert(row.caption);
    EXPECT_EQ(ids.size(), rows.size());
    EXPECT_EQ(*ids.begin(), "B00001");
    EXPECT_EQ(*ids.rbegin(), "B01000");
    EXPECT_EQ(modsim.stop(), 0);
}

TEST(Modsim, FailsWhenItsNamespacesAreMissing)
{
    // Nothing may report ready when the LAN doesn't exist, and stop() must return 1 in place of
    // the 0 of a normal run.
    ModsimProcess modsim(MODSIM_PATH, {"--lan", "zdv-no-such-lan", "--count", "2"});
    EXPECT_FALSE(modsim.waitFor("ready"));
    EXPECT_EQ(modsim.stop(), 1);
}

TEST(Modsim, SingleModuleFormAnswersOnAnyPortAndLogsEveryDatagram)
{
    // Created before modsim, because the port the system picks here goes into modsim's command
    // line.
    ReplyCollector replies("127.0.0.1", 0);
    // {ii} becomes the module number in two digits, 01 here. The byte C4 is outside ASCII and must
    // come back unchanged in the reply.
    ModsimProcess modsim(MODSIM_PATH, {"--bind", "127.0.0.1", "--port", "0", "--reply-port",
                                       std::to_string(replies.port()), "--id", "\xC4-{ii}", "--sixth", "v1"});
    ASSERT_TRUE(modsim.waitFor("ready")) << modsim.output();
    const std::string& out = modsim.output();
    const std::size_t at = out.find("[m1] port ");
    ASSERT_NE(at, std::string::npos) << out;

    transport::UdpClient client;
    // The port was chosen by the system, so it is read from the log: "[m1] port " is 10 characters
    // long, and stoi stops at the first character that isn't a digit.
    const int port = std::stoi(out.substr(at + 10));
    // The length is given because the text contains a zero byte, which would otherwise end the
    // string after one character. The datagram is no discovery request: it must be logged with all
    // 3 bytes but not answered, so one reply is expected in total.
    client.sendTo("127.0.0.1", port, std::string("\x01\0x", 3));
    client.sendTo("127.0.0.1", port, kDiscoveryRequest);

    const std::vector<Received> got = replies.take(1);
    ASSERT_EQ(got.size(), 1u) << modsim.output();
    ExchangeSlots slots{};
    ASSERT_TRUE(readDiscoveryReply(got[0].bytes, slots).accepted);
    EXPECT_EQ(deviceRow(slots), (DeviceRow{"\xC4-01", "127.0.0.1", "255.255.255.0", "10.99.0.1", "00-1A-2B-00-00-01"}));
    EXPECT_EQ(slotText(slots, SixthFieldSlot), "v1");
    EXPECT_TRUE(modsim.waitFor(" 3 \"\\x01\\0x\"\n")) << modsim.output();
    EXPECT_EQ(modsim.stop(), 0);
}
