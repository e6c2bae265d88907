/*
 * Feeds command lines to parseOptions and checks the module configurations that moduleConfigs
 * derives from them, without playing a module. parseOptions returns a variant that holds either
 * SimOptions or an error text: valid lines go through configsOf, while the refused ones are
 * checked on the variant itself. The last test covers printable, which turns raw bytes into
 * escaped text.
 */
#include "DatagramLog.h"
#include "Options.h"

#include <gtest/gtest.h>

using namespace modsim;

namespace
{

// A refused command line is recorded as a non-fatal failure with the parser's own text and gives
// an empty vector, so a test that asserts the size stops before it indexes.
std::vector<ModuleConfig> configsOf(const std::vector<std::string>& args)
{
    const auto parsed = parseOptions(args);
    if (const auto* error = std::get_if<std::string>(&parsed))
        ADD_FAILURE() << *error;
    return std::holds_alternative<SimOptions>(parsed) ? moduleConfigs(std::get<SimOptions>(parsed))
                                                      : std::vector<ModuleConfig>{};
}

} // namespace

TEST(ModsimOptions, LanModulesGetTheirNamespaceAndDerivedDefaults)
{
    const auto configs = configsOf({"--lan", "demo", "--count", "3"});
    ASSERT_EQ(configs.size(), 3u);
    // Modules are numbered from 1, so configs[1] is module 2. Its number shows in the namespace
    // suffix, in the padded ID and in the address, where 2 becomes host 12.
    const ModuleConfig& m2 = configs[1];
    EXPECT_EQ(m2.nameSpace, "demo-m2");
    EXPECT_EQ(m2.listenIP, "");
    EXPECT_EQ(m2.port, 8000);
    EXPECT_EQ(m2.replyPort, 8002);
    EXPECT_EQ(m2.identity.id, "MOD-02");
    EXPECT_EQ(m2.identity.ip, "10.99.0.12");
    EXPECT_EQ(m2.identity.mask, "255.255.255.0");
    EXPECT_EQ(m2.identity.gateway, "10.99.0.1");
    EXPECT_EQ(m2.identity.mac, ""); // its adapter's, read in its namespace
    // A module bound here may be on loopback, which has no hardware address.
    EXPECT_EQ(configsOf({"--bind", "127.0.0.1"})[0].identity.mac, "00-1A-2B-00-00-01");
}

TEST(ModsimOptions, TextsFillInTheModuleIndex)
{
    // {i} is the plain index, {ii} the index padded to two digits and {x} two hexadecimal digits.
    // Module 12 has different decimal and hexadecimal texts (12 and 0C), so a mix-up would show.
    const auto configs =
        configsOf({"--lan", "x", "--count", "12", "--id", "D{i}-{ii}", "--mac", "AA-{x}", "--ip", "192.168.{i}.{i}"});
    ASSERT_EQ(configs.size(), 12u);
    EXPECT_EQ(configs[11].identity.id, "D12-12");
    EXPECT_EQ(configs[11].identity.mac, "AA-0C");
    EXPECT_EQ(configs[11].identity.ip, "192.168.12.12");
    // Only a one-digit index tells {i} from {ii}: module 1 gives "1" and "01".
    EXPECT_EQ(configs[0].identity.id, "D1-01");
}

TEST(ModsimOptions, BindPlaysOneModuleHereWithThatAddress)
{
    const auto configs = configsOf({"--bind", "10.0.0.7", "--port", "18000", "--reply-port", "18002"});
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].nameSpace, "");
    EXPECT_EQ(configs[0].identity.ip, "10.0.0.7");
    EXPECT_EQ(configs[0].port, 18000);
    EXPECT_EQ(configs[0].replyPort, 18002);
}

TEST(ModsimOptions, FirmwareFetchSettingsReachEveryModule)
{
    const auto defaults = configsOf({"--lan", "x"});
    // Without --count there is one module.
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0].fetch.firmwareDir, "");
    EXPECT_EQ(defaults[0].fetch.client, TftpClient::Atftp);
    EXPECT_EQ(defaults[0].fetch.blockSize, 0);
    EXPECT_EQ(defaults[0].fetch.tftpPort, 69);

    const auto configs =
        configsOf({"--lan", "x", "--count", "2", "--firmware", "/fw", "--tftp-client", "curl", "--blksize", "1428",
                   "--flash-ms", "250", "--tftp-port", "1069", "--fetch-limit", "5"});
    ASSERT_EQ(configs.size(), 2u);
    // Looks at the second module, so that settings given to the first one alone would fail here.
    const FetchConfig& f = configs[1].fetch;
    EXPECT_EQ(f.firmwareDir, "/fw");
    EXPECT_EQ(f.client, TftpClient::Curl);
    EXPECT_EQ(f.blockSize, 1428);
    EXPECT_EQ(f.flashMs, 250);
    EXPECT_EQ(f.tftpPort, 1069);
    EXPECT_EQ(f.limitSeconds, 5);
    EXPECT_FALSE(f.quirks.any());

    // A client quirk chooses the simulator's own client.
    const FetchConfig quirky = configsOf({"--lan", "x", "--no-final-ack", "--duplicate-acks", "3"})[0].fetch;
    EXPECT_EQ(quirky.client, TftpClient::Modsim);
    EXPECT_TRUE(quirky.quirks.noFinalAck);
    EXPECT_EQ(quirky.quirks.duplicateAcks, 3);
    const ClientQuirks combined =
        configsOf({"--lan", "x", "--duplicate-requests", "--same-port", "--no-final-ack"})[0].fetch.quirks;
    EXPECT_TRUE(combined.duplicateRequests && combined.samePort && combined.noFinalAck);
}

TEST(ModsimOptions, RejectsBadCommandLines)
{
    // "--lan x" alone is accepted above, so an entry that starts with a valid --lan is refused for
    // what follows it. A block size of 7 is one below the smallest that the TFTP option allows,
    // and a quirk needs the simulator's own client, so naming atftp or curl beside it is a
    // contradiction.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--lan", "a", "--bind", "1.2.3.4"},
        {"--lan"},
        {"--lan", "a", "--count", "0"},
        {"--lan", "a", "--count", "3x"},
        {"--bind", "1.2.3.4", "--count", "2"},
        {"--lan", "a", "--count", "20", "--burst", "10000"},
        {"--lan", "a", "--frobnicate"},
        {"--lan", "a", "--tftp-client", "wget"},
        {"--lan", "a", "--blksize", "7"},
        {"--lan", "a", "--fetch-limit", "0"},
        {"--lan", "a", "--duplicate-acks", "0"},
        {"--lan", "a", "--no-final-ack", "--tftp-client", "atftp"},
        {"--lan", "a", "--same-port", "--tftp-client", "curl"},
    };
    for (const auto& args : bad)
        EXPECT_TRUE(std::holds_alternative<std::string>(parseOptions(args))) << testing::PrintToString(args);
}

TEST(ModsimLog, PrintableEscapesEverythingButPrintableAscii)
{
    EXPECT_EQ(printable("zemta_02:"), "zemta_02:");
    // The explicit length of 8 keeps the zero byte and the two characters after it; built from the
    // literal alone, the string would end after the tab.
    EXPECT_EQ(printable(std::string("A1\r\n\t\0\"\\", 8)), "A1\\r\\n\\t\\0\\\"\\\\");
    // 0x1F and 0x7F lie just outside the printable range of 0x20 to 0x7E. 0x80 and 0xFF are
    // negative where char is signed, and must still come out as two hexadecimal digits.
    EXPECT_EQ(printable("\xFF\x7F\x80\x1F"), "\\xFF\\x7F\\x80\\x1F");
}
