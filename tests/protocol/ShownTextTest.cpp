/*
 * Checks how received bytes are made fit to show on one line, and that Latin-1 text survives the
 * way to UTF-8 and back.
 */
#include "protocol/ShownText.h"

#include <gtest/gtest.h>

TEST(ShownText, ShowsOneLineOfBoundedLength)
{
    struct Case {
        std::string bytes;
        std::size_t limit;
        std::string shown;
    };
    // Each control byte becomes one question mark, so CR LF gives two. The split literal keeps the
    // letters d and e out of the hex escapes before them. Only text over the limit gets the dots.
    const Case cases[] = {
        {"Firmware.img", 256, "Firmware.img"},
        {"device_OK\r\nFirmware Update Success!!!", 256, "device_OK??Firmware Update Success!!!"},
        {std::string("a\0b\tc\x7f"
                     "d\x85"
                     "e\xe9",
                     10),
         256, "a?b?c?d?e\xe9"},
        {std::string(8192, 'x'), 8, "xxxxxxxx..."},
        {"12345678", 8, "12345678"},
        {"", 8, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(protocol::shownText(c.bytes, c.limit), c.shown) << "for " << c.shown;
}

TEST(ShownText, Latin1FromUtf8TakesBackWhatUtf8FromLatin1Made)
{
    const std::string latin1 = "\xC9tage \x80\xFF A";
    EXPECT_EQ(protocol::latin1FromUtf8(protocol::utf8FromLatin1(latin1)), latin1);
    // Refused are a character above U+00FF, a cut sequence, a wrong second byte and a byte UTF-8
    // never uses.
    for (const std::string beyond : {"\xE2\x82\xAC" /* the euro sign */, "\xC3", "\xC3(", "\xFF"})
        EXPECT_EQ(protocol::latin1FromUtf8(beyond), std::nullopt) << beyond;
}
