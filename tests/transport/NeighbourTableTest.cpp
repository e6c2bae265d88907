// Reading and forgetting a neighbour's hardware address, in the host namespace of a private LAN.
#include "transport/NeighbourTable.h"
#include "VirtualLan.h"
#include "transport/HostAdapters.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <net/if.h>

namespace
{
// Runs a shell command and returns what it wrote to standard output. Standard error is not
// captured and the exit status is dropped, so a failed command shows only as missing output or in
// a later check.
std::string run(const std::string& command)
{
    std::string output;
    // The unique_ptr skips pclose for a null pointer, and the loop below tests it too, so a pipe
    // that could not be opened gives an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::array<char, 256> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()))
        output += buffer.data();
    return output;
}

// Finds the LAN's adapter by the host address it carries, not by a fixed name. An empty result
// means that no adapter has it. Both tests call this once they have entered the host namespace.
std::string lanAdapter()
{
    const auto adapters = transport::listHostAdapters();
    for (const transport::HostAdapter& adapter : adapters.value())
        for (const std::string& address : adapter.ipv4)
            if (address == VirtualLan::hostAddress())
                return adapter.name;
    return {};
}
} // namespace

TEST(NeighbourTableTest, AnEntrysHardwareAddressIsReadOnItsAdapterOnly)
{
    if (const auto why = VirtualLan::unavailableReason())
        GTEST_SKIP() << *why;
    VirtualLan lan(0);
    // Declared after the LAN, so the scope ends before the LAN is destroyed.
    NamespaceScope inHost(lan.hostNamespace());
    const std::string module = "10.99.0.50";
    const unsigned host = transport::adapterIndexOf(VirtualLan::hostAddress());
    // Zero is the answer for "no adapter", so going on with it would make the lookups below
    // meaningless.
    ASSERT_NE(host, 0u);
    EXPECT_EQ(transport::adapterIndexOf("10.99.0.2"), 0u); // no adapter holds that address
    // The address goes in with colons and mixed case, 02:00:0A:bc:00:50, and is expected back as
    // twelve lower-case digits, 02000abc0050.
    run("ip -n " + lan.hostNamespace() + " neigh replace " + module + " lladdr 02:00:0A:bc:00:50 dev " + lanAdapter());
    EXPECT_EQ(transport::neighbourHardwareAddress(module, host), "02000abc0050");
    EXPECT_EQ(transport::neighbourHardwareAddress(module, 0), std::nullopt);
    EXPECT_EQ(transport::neighbourHardwareAddress(module, ::if_nametoindex("lo")), std::nullopt); // another adapter
    EXPECT_EQ(transport::neighbourHardwareAddress("10.99.0.51", host), std::nullopt);             // no entry
    // An entry without a usable hardware address: one the host has given up on.
    run("ip -n " + lan.hostNamespace() + " neigh replace " + module + " dev " + lanAdapter() + " nud failed");
    // The same query found an address above, so only the changed state of the entry can account
    // for the empty answer.
    EXPECT_EQ(transport::neighbourHardwareAddress(module, host), std::nullopt);
}

TEST(NeighbourTableTest, AnEntryOnTheHostAdapterIsForgottenOnce)
{
    if (const auto why = VirtualLan::unavailableReason())
        GTEST_SKIP() << *why;
    VirtualLan lan(0);
    NamespaceScope inHost(lan.hostNamespace());
    const std::string module = "10.99.0.50";
    const std::string show = "ip -n " + lan.hostNamespace() + " neigh show " + module;
    // With an empty name the command below would end in a bare "dev" and fail, which run() does
    // not report.
    ASSERT_NE(lanAdapter(), "");
    run("ip -n " + lan.hostNamespace() + " neigh replace " + module + " lladdr 02:00:00:00:00:50 dev " + lanAdapter());
    // The entry has to be there first, or the empty output expected after forgetting it would
    // prove nothing.
    ASSERT_NE(run(show), "");

    EXPECT_FALSE(transport::forgetNeighbour(module, "10.99.0.2")); // no adapter holds that address
    EXPECT_NE(run(show), "");
    EXPECT_TRUE(transport::forgetNeighbour(module, VirtualLan::hostAddress()));
    EXPECT_EQ(run(show), "");
    EXPECT_FALSE(transport::forgetNeighbour(module, VirtualLan::hostAddress())); // already gone
    // Text that is no address has to give false and not an exception, which would fail the test.
    EXPECT_FALSE(transport::forgetNeighbour("not an address", VirtualLan::hostAddress()));
}
