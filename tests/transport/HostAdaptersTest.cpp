// The host address is the last IPv4 address of the first adapter, read from the
// adapters of a namespace made for the test.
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
    std::string hostAddress()
    {
        NamespaceScope inside(m_name);
        const auto adapters = transport::listHostAdapters();
        return adapters ? transport::firstAdapterAddress(*adapters) : "<unreadable>";
    }

    std::string m_name;
};

TEST_F(HostAdapterTest, TheFirstAdaptersLastAddressIsTaken)
{
    address("a0", "10.1.0.1/24");
    address("a0", "10.1.0.2/24");
    address("b0", "10.2.0.1/24");
    EXPECT_EQ(hostAddress(), "10.1.0.2");
}

TEST_F(HostAdapterTest, AFirstAdapterWithoutIPv4GivesTheZeroAddressNotTheSecondAdapters)
{
    address("b0", "10.2.0.1/24");
    EXPECT_EQ(hostAddress(), "0.0.0.0");
}

TEST_F(HostAdapterTest, LoopbackIsNoAdapter)
{
    ip("-n " + m_name + " link del a0");
    EXPECT_EQ(hostAddress(), "");
}

} // namespace
