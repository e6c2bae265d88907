// The default adapter is the first one that is up with an IPv4 address, and its
// address the last of them; read from the adapters of a namespace made for the test.
#include "transport/HostAdapters.h"
#include "VirtualLan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{

class HostAdapterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (const auto why = VirtualLan::unavailableReason())
            GTEST_SKIP() << *why;
        m_name = "zdvhost" + std::to_string(::getpid());
        ASSERT_EQ(ip("netns add " + m_name), 0);
        ASSERT_EQ(ip("-n " + m_name + " link set lo up"), 0);
        // A veth pair: the kernel numbers the peer, a0, first, so it is the first adapter.
        ASSERT_EQ(ip("-n " + m_name + " link add b0 type veth peer name a0"), 0);
    }
    void TearDown() override
    {
        if (!m_name.empty())
            ip("netns del " + m_name);
    }

    static int ip(const std::string& arguments) { return std::system(("ip " + arguments).c_str()); }
    void address(const std::string& adapter, const std::string& cidr)
    {
        ASSERT_EQ(ip("-n " + m_name + " addr add " + cidr + " dev " + adapter), 0);
    }
    void up(const std::string& adapter) { ASSERT_EQ(ip("-n " + m_name + " link set " + adapter + " up"), 0); }
    // The default adapter's name and address: "a0 10.1.0.2".
    std::string defaultAdapter()
    {
        NamespaceScope inside(m_name);
        const auto adapters = transport::listHostAdapters();
        if (!adapters)
            return "<unreadable>";
        const transport::HostAdapter* adapter = transport::defaultHostAdapter(*adapters);
        return adapter ? adapter->name + " " + transport::adapterAddress(*adapter) : "";
    }

    std::string m_name;
};

TEST_F(HostAdapterTest, TheFirstAdapterUpWithIPv4GivesItsLastAddress)
{
    address("a0", "10.1.0.1/24");
    address("a0", "10.1.0.2/24");
    address("b0", "10.2.0.1/24");
    up("a0");
    up("b0");
    EXPECT_EQ(defaultAdapter(), "a0 10.1.0.2");
}

TEST_F(HostAdapterTest, AFirstAdapterWithoutIPv4IsPassedOver)
{
    address("b0", "10.2.0.1/24");
    up("a0");
    up("b0");
    EXPECT_EQ(defaultAdapter(), "b0 10.2.0.1");
}

TEST_F(HostAdapterTest, AFirstAdapterThatIsDownIsPassedOver)
{
    address("a0", "10.1.0.1/24");
    address("b0", "10.2.0.1/24");
    up("b0");
    EXPECT_EQ(defaultAdapter(), "b0 10.2.0.1");
}

TEST_F(HostAdapterTest, WhenNoneCanSearchTheFirstAdapterIsTaken)
{
    address("b0", "10.2.0.1/24"); // b0 is down
    up("a0");
    EXPECT_EQ(defaultAdapter(), "a0 0.0.0.0");
}

TEST_F(HostAdapterTest, LoopbackIsNoAdapter)
{
    ip("-n " + m_name + " link del a0");
    EXPECT_EQ(defaultAdapter(), "");
}

} // namespace
