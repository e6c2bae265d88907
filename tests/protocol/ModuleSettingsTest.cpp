/*
 * Checks the text rules for module settings against samples to accept and to refuse. Addresses and
 * MAC texts are also compared with the single form they are brought to, while masks and ids are
 * only judged.
 */
#include "protocol/ModuleSettings.h"
#include "protocol/DottedAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace protocol
{
namespace
{

TEST(ModuleSettings, AddressesAreDecimalEvenWhenZeroPadded)
{
    for (const char* good : {"10.99.0.1", "0.0.0.0", "255.255.255.255"})
        EXPECT_EQ(canonicalDottedIPv4(good), good);
    // Leading zeros are dropped and the digits still count in tens: "020" gives 20, where an octal
    // reading would give 16.
    EXPECT_EQ(canonicalDottedIPv4("192.168.001.020"), "192.168.1.20");
    EXPECT_EQ(canonicalDottedIPv4("010.099.000.001"), "10.99.0.1");
    // Each part needs one to three plain digits and a value up to 255, so "0001" fails by its
    // length alone.
    for (const char* bad : {"", "10.99.0", "10.99.0.256", "10.99.0.0001", "10.99.0.1.", "1.2.3.4.5", "a.b.c.d",
                            " 1.2.3.4", "1.2.3.+4", "1..3.4"})
        EXPECT_FALSE(isDottedIPv4(bad)) << bad;
}

TEST(ModuleSettings, MasksIdsAndMacs)
{
    // In binary a mask is ones followed by zeros only; no ones and all ones both pass.
    for (const char* good : {"255.255.255.0", "255.255.254.0", "0.0.0.0", "255.255.255.255"})
        EXPECT_TRUE(isSubnetMask(good)) << good;
    for (const char* bad : {"255.0.255.0", "255.255.255.1", "10.0.0.0", "255.255.255"})
        EXPECT_FALSE(isSubnetMask(bad)) << bad;

    EXPECT_TRUE(isDeviceId("MOD-01"));
    // Twenty bytes is the longest id; 21 is refused below.
    EXPECT_TRUE(isDeviceId(std::string(20, 'A')));
    EXPECT_TRUE(isDeviceId("Kessel \xE4"));
    // The length 3 keeps the zero byte and the B, which a plain literal would lose.
    for (const std::string& bad : {std::string(21, 'A'), std::string(), std::string("A\r1"), std::string("A\n"),
                                   std::string("A\x7F"), std::string("A\0B", 3)})
        EXPECT_FALSE(isDeviceId(bad)) << bad;

    // zdv reads a MAC address the user types in these forms only.
    EXPECT_EQ(macDigits("00-1A-2B-00-00-0f"), "001a2b00000f");
    EXPECT_EQ(macDigits("00:1a:2b:00:00:0F"), "001a2b00000f");
    EXPECT_EQ(macDigits("001A2B00000F"), "001a2b00000f");
    // Six pairs with one kind of separator are needed, and all FF is refused although well formed.
    for (const char* bad : {"00-1A-2B-00-00", "00-1A:2B-00-00-0F", "00-1A-2B-00-00-0G", "10.99.0.1",
                            "FF-FF-FF-FF-FF-FF", "--report=/etc/motd"})
        EXPECT_FALSE(macDigits(bad)) << bad;
}

// A module's MAC text is sent as its reply gave it, in whatever form; only a text
// that would leave the command naming no module is refused.
TEST(ModuleSettings, OnlyAMacThatNamesNoModuleIsRefused)
{
    // Seventeen bytes of value 255, as long as a MAC text with separators, not the letters "FF".
    const std::string ffs(17, '\xFF');
    for (const std::string& none :
         {std::string(), ffs, std::string(3, '\xFF'), std::string(17, ' '), std::string(" \xFF "),
          std::string("\r\n", 2), std::string("\0", 1), std::string("FF-FF-FF-FF-FF-FF"),
          std::string("ff:ff:ff:ff:ff:ff"), std::string("FFFFFFFFFFFF")}) {
        EXPECT_FALSE(namesAModule(none)) << testing::PrintToString(none);
        EXPECT_FALSE(macDigits(none)) << testing::PrintToString(none);
    }
    // Incomplete or oddly spaced texts pass here, though macDigits() is stricter.
    for (const char* mac : {"001122334455", "00-11-22-33-44-55", "00:1a:2b:00:00:0f", "00-11-22-33-44", "AA-0C",
                            " 00-11-22-33-44-55", "00 11 22 33 44 55", "FF-FF-FF-FF-FF-FE", "MOD\xFF", "\xC4"})
        EXPECT_TRUE(namesAModule(mac)) << testing::PrintToString(std::string(mac));
}

} // namespace
} // namespace protocol
