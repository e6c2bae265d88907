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
    EXPECT_EQ(canonicalDottedIPv4("192.168.001.020"), "192.168.1.20");
    EXPECT_EQ(canonicalDottedIPv4("010.099.000.001"), "10.99.0.1");
    for (const char* bad : {"", "10.99.0", "10.99.0.256", "10.99.0.0001", "10.99.0.1.", "1.2.3.4.5", "a.b.c.d",
                            " 1.2.3.4", "1.2.3.+4", "1..3.4"})
        EXPECT_FALSE(isDottedIPv4(bad)) << bad;
}

TEST(ModuleSettings, MasksIdsAndMacs)
{
    for (const char* good : {"255.255.255.0", "255.255.254.0", "0.0.0.0", "255.255.255.255"})
        EXPECT_TRUE(isSubnetMask(good)) << good;
    for (const char* bad : {"255.0.255.0", "255.255.255.1", "10.0.0.0", "255.255.255"})
        EXPECT_FALSE(isSubnetMask(bad)) << bad;

    EXPECT_TRUE(isDeviceId("MOD-01"));
    EXPECT_TRUE(isDeviceId(std::string(20, 'A')));
    EXPECT_TRUE(isDeviceId("Kessel \xE4"));
    for (const std::string& bad : {std::string(21, 'A'), std::string(), std::string("A\r1"), std::string("A\n"),
                                   std::string("A\x7F"), std::string("A\0B", 3)})
        EXPECT_FALSE(isDeviceId(bad)) << bad;

    EXPECT_EQ(macDigits("00-1A-2B-00-00-0f"), "001a2b00000f");
    EXPECT_EQ(macDigits("00:1a:2b:00:00:0F"), "001a2b00000f");
    EXPECT_EQ(macDigits("001A2B00000F"), "001a2b00000f");
    for (const char* bad : {"00-1A-2B-00-00", "00-1A:2B-00-00-0F", "00-1A-2B-00-00-0G", "10.99.0.1",
                            "FF-FF-FF-FF-FF-FF", "--report=/etc/motd"})
        EXPECT_FALSE(macDigits(bad)) << bad;
}

} // namespace
} // namespace protocol
