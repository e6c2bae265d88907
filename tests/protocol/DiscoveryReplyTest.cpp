/*
 * Follows a datagram to the row it is listed as: readDiscoveryReply cuts it at the first zero
 * byte, wants "zemta:" at byte 120 and stores the fields in ExchangeSlots, from which deviceRow
 * takes the texts. The slots outlive a call, so the tables start from slots already filled, where
 * an untouched byte can be told from a cleared one. The tag field is copied to slot 6 even when
 * the datagram is refused, and has its own table. The last tests cover reading and clearing the
 * slots directly.
 */
#include "DiscoveryReply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

using namespace protocol;
using namespace std::string_literals;

namespace
{

const ReplyFields kA1{"A1", "192.168.0.20", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55", ""};
// What a list shows for kA1: the sixth text of a reply has no place in the row.
const DeviceRow kA1Row{"A1", "192.168.0.20", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55"};

std::string a1Reply()
{
    return buildDiscoveryReply(kA1);
}

std::string withByte(std::string bytes, std::size_t offset, char c)
{
    bytes.at(offset) = c;
    return bytes;
}

// Gives all kSlotSize bytes of one slot, zero bytes included, unlike slotText, which stops at the
// first zero and can run on into later slots.
std::string bytesOf(const ExchangeSlots& slots, int slot)
{
    return std::string(slots.begin() + slot * kSlotSize, slots.begin() + (slot + 1) * kSlotSize);
}

// Slots as a previous accepted reply and an older tag copy left them, so that
// "unchanged" and "keeps its old bytes" can be told from zero.
ExchangeSlots previousState()
{
    ExchangeSlots slots{};
    resetUpdateSelection(slots);
    readDiscoveryReply(buildDiscoveryReply({"OLD", "10.1.1.1", "255.0.0.0", "10.1.1.254", "AA-BB", "old6"}), slots);
    // Must come after the read, which writes its own tag into slot 6 and would overwrite the 'o'
    // bytes.
    std::fill_n(slots.begin() + ReplyTagSlot * kSlotSize, kSlotSize, 'o');
    return slots;
}

} // namespace

TEST(DiscoveryRequest, IsExactlyTheNineTagBytes)
{
    EXPECT_EQ(std::string(kDiscoveryRequest), "zemta_02:");
    EXPECT_EQ(kDiscoveryRequest.size(), 9u);
}

TEST(DiscoveryReplyBuilder, EndsEachTextWithCrLfAndPutsTheTagAt120)
{
    const std::string reply = a1Reply();
    // Seven fields of 20 bytes: the six texts, then the tag field at 120.
    ASSERT_EQ(reply.size(), 140u);
    EXPECT_EQ(reply.substr(0, 4), "A1\r\n");
    EXPECT_EQ(reply.substr(20, 14), "192.168.0.20\r\n");
    EXPECT_EQ(reply.substr(80, 19), "00-11-22-33-44-55\r\n");
    EXPECT_EQ(reply.substr(100, 2), "\r\n");
    EXPECT_EQ(reply.substr(120, 6), "zemta:");
    EXPECT_EQ(reply.find('\0'), std::string::npos) << "a zero byte would cut the reply text short";

    // Texts that leave no room for the line end fill their field.
    const std::string full = buildDiscoveryReply({"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPQRSTUVW", "", "", "", ""});
    // Nineteen letters leave room for the CR but not the LF, and the next field's A follows at
    // once.
    EXPECT_EQ(full.substr(0, 21), "ABCDEFGHIJKLMNOPQRS\rA");
    // The 23 letters are cut to 20 with no line end. The CR after them already belongs to the
    // next, empty field.
    EXPECT_EQ(full.substr(20, 21), "ABCDEFGHIJKLMNOPQRST\r");
}

struct ReplyCase {
    const char* name;
    std::string datagram;
    bool accepted;
    // Number of bytes before the first zero byte, or the whole size if there is none.
    std::size_t textLength;
    std::optional<DeviceRow> row; // the row listed when accepted
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.datagram.size() << " bytes, " << (c.accepted ? "accepted" : "ignored") << ")";
}

class ReplyTable : public testing::TestWithParam<ReplyCase>
{
};

// A datagram that is not taken leaves the slots as they were.
TEST_P(ReplyTable, AcceptsOnlyTaggedReplies)
{
    const ReplyCase& c = GetParam();
    const ExchangeSlots before = previousState();
    ExchangeSlots slots = before;

    const ReplyReading reading = readDiscoveryReply(c.datagram, slots);

    EXPECT_EQ(reading.accepted, c.accepted);
    // The text is reported for refused datagrams too, cut at the first zero byte.
    EXPECT_EQ(reading.text, c.datagram.substr(0, c.textLength));
    // Slot 0 holds the update selection, which no datagram may change, accepted or not.
    EXPECT_EQ(bytesOf(slots, UpdateSelectionSlot), bytesOf(before, UpdateSelectionSlot));
    if (c.accepted) {
        ASSERT_TRUE(c.row);
        EXPECT_EQ(deviceRow(slots), *c.row);
    } else {
        // Slot 6 is left out because the tag copy reaches it even from a refused datagram.
        for (int slot : {1, 2, 3, 4, 5, 7})
            EXPECT_EQ(bytesOf(slots, slot), bytesOf(before, slot)) << "slot " << slot;
    }
}

const std::string kTwenty = "ABCDEFGHIJKLMNOPQRST";

// The tag takes bytes 120 to 125, so 126 bytes are the least that is accepted: a zero at 126 does
// no harm, a zero at 125 cuts the tag. A text of 20 characters has no line end, so reading it runs
// on into the next slot. After the MAC in slot 5 come the tag in slot 6 and the sixth text in slot
// 7, hence the row with "zemta:", 14 spaces and "six". A lone LF ends a field as CR does.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTable,
    testing::Values(
        ReplyCase{"A1Example", a1Reply(), true, 140, kA1Row},
        ReplyCase{"TwentyCharacterIdRunsOnIntoTheIpText",
                  buildDiscoveryReply({kTwenty, "10.0.0.5", "255.0.0.0", "10.0.0.1", "M", ""}), true, 140,
                  DeviceRow{kTwenty + "10.0.0.5", "10.0.0.5", "255.0.0.0", "10.0.0.1", "M"}},
        ReplyCase{"FullMacRunsOnIntoTheSixthField", buildDiscoveryReply({"A1", "1", "2", "3", kTwenty, "six"}), true,
                  140, DeviceRow{"A1", "1", "2", "3", kTwenty + "zemta:" + std::string(14, ' ') + "six"}},
        ReplyCase{"IdStartingWithCrIsEmpty", withByte(a1Reply(), 0, '\r'), true, 140,
                  DeviceRow{"", "192.168.0.20", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55"}},
        ReplyCase{"LineFeedAloneEndsAField", withByte(withByte(a1Reply(), 2, '\n'), 3, 'x'), true, 140, kA1Row},
        ReplyCase{"BytesAboveAsciiAreKept", buildDiscoveryReply({"\xC4\xFF\x80", "1", "2", "3", "4", ""}), true, 140,
                  DeviceRow{"\xC4\xFF\x80", "1", "2", "3", "4"}},
        ReplyCase{"Reply126BytesLong", a1Reply().substr(0, 126), true, 126, kA1Row},
        ReplyCase{"Reply139BytesLong", a1Reply().substr(0, 139), true, 139, kA1Row},
        ReplyCase{"ZeroByteAt126StillAccepted", withByte(a1Reply(), 126, '\0'), true, 126, kA1Row},
        ReplyCase{"LargeDatagramWithTagAccepted", a1Reply() + std::string(8192 - 140, 'x'), true, 8192, kA1Row},
        ReplyCase{"Datagram125BytesLong", a1Reply().substr(0, 125), false, 125, std::nullopt},
        ReplyCase{"DiscoveryRequestItself", std::string(kDiscoveryRequest), false, 9, std::nullopt},
        ReplyCase{"EmptyDatagram", std::string(), false, 0, std::nullopt},
        ReplyCase{"OneByte", std::string("z"), false, 1, std::nullopt},
        ReplyCase{"ZeroByteInAFieldCutsTheText", withByte(a1Reply(), 50, '\0'), false, 50, std::nullopt},
        ReplyCase{"ZeroByteInsideTheTag", withByte(a1Reply(), 125, '\0'), false, 125, std::nullopt},
        ReplyCase{"ZeroFirst", withByte(a1Reply(), 0, '\0'), false, 0, std::nullopt},
        ReplyCase{"WrongTag", withByte(a1Reply(), 124, 'b'), false, 140, std::nullopt},
        ReplyCase{"CrInsideTheTag", withByte(a1Reply(), 125, '\r'), false, 140, std::nullopt},
        ReplyCase{"MaximumDatagramOfOneByteRepeated", std::string(8192, 'A'), false, 8192, std::nullopt}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(DiscoveryReply, SameReplyTwiceGivesTheSameRowTwice)
{
    ExchangeSlots slots{};
    ASSERT_TRUE(readDiscoveryReply(a1Reply(), slots).accepted);
    const DeviceRow first = deviceRow(slots);
    // The second read meets slots that the first one filled, so leftovers must not change the row.
    ASSERT_TRUE(readDiscoveryReply(a1Reply(), slots).accepted);
    EXPECT_EQ(deviceRow(slots), first);
}

// The copy of the tag field into slot 6: CR becomes LF and ends the copy, the
// bytes after it keep their old values; LF does not stop it; bytes past the end
// of the reply text are copied as zero bytes.
struct TagCopyCase {
    const char* name;
    std::string tagField; // what the datagram holds from offset 120 on (may be short)
    std::string slot6;
};

void PrintTo(const TagCopyCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.tagField.size() << " bytes from 120 on)";
}

class TagCopy : public testing::TestWithParam<TagCopyCase>
{
};

TEST_P(TagCopy, WritesSlotSix)
{
    const TagCopyCase& c = GetParam();
    ExchangeSlots slots = previousState(); // slot 6 holds twenty 'o'
    // The 120 bytes in front put tagField exactly at the tag's offset. Whether the reply was
    // accepted is not checked, since several cases are too short for that.
    readDiscoveryReply(a1Reply().substr(0, 120) + c.tagField, slots);
    EXPECT_EQ(bytesOf(slots, ReplyTagSlot), c.slot6);
}

// After "zemta:" and the LF written for the CR, 20 - 7 = 13 old 'o' bytes remain. A text that
// merely ends is different: "zem" is followed by 17 zero bytes, not by old ones. The s suffix
// keeps the zero inside "ze\0ta:abc", whose remaining characters must not reach the slot.
INSTANTIATE_TEST_SUITE_P(
    Replies, TagCopy,
    testing::Values(TagCopyCase{"WholeField", "zemta:abcdefghijklmn", "zemta:abcdefghijklmn"},
                    TagCopyCase{"CrWrittenAsLfAndStops", "zemta:\rbcdefghijklmn", "zemta:\n" + std::string(13, 'o')},
                    TagCopyCase{"CrFirst", "\r", "\n" + std::string(19, 'o')},
                    TagCopyCase{"LfDoesNotStop", "zemta:\nbcdefghijklmn", "zemta:\nbcdefghijklmn"},
                    TagCopyCase{"MissingBytesReadAsZero", "zem", "zem" + std::string(17, '\0')},
                    TagCopyCase{"ZeroEndsTheTextAndTheRestReadsZero", "ze\0ta:abc"s, "ze" + std::string(18, '\0')},
                    TagCopyCase{"NothingPast120", "", std::string(20, '\0')}),
    [](const testing::TestParamInfo<TagCopyCase>& info) { return std::string(info.param.name); });

TEST(Slots, TextRunsOnToTheEndOfTheSlotsAndNoFurther)
{
    ExchangeSlots slots;
    // With no zero byte anywhere, only the end of the 160 bytes can stop a text: slot 5 starts at
    // 100 and gives 60. Slot numbers outside 0 to 7 give an empty text.
    slots.fill('x');
    EXPECT_EQ(slotText(slots, 7), std::string(20, 'x'));
    EXPECT_EQ(slotText(slots, 5), std::string(60, 'x'));
    EXPECT_EQ(slotText(slots, 0), std::string(160, 'x'));
    EXPECT_EQ(slotText(slots, 8), "");
    EXPECT_EQ(slotText(slots, -1), "");

    // Byte 45 is the sixth byte of slot 2. Slot 1 starts at 20 and now reads 25 characters across
    // the border, slot 2 reads 5.
    slots[45] = 0;
    EXPECT_EQ(slotText(slots, 1), std::string(25, 'x'));
    EXPECT_EQ(slotText(slots, 2), std::string(5, 'x'));
}

TEST(Slots, SearchZeroesSlotsOneToFiveOnlyAndStartSetsTheUpdateSelection)
{
    ExchangeSlots slots;
    // 0xAA is neither a zero byte nor the character '0', so both kinds of write can be seen.
    slots.fill(0xAA);
    clearReplySlots(slots);
    for (std::size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i], i >= 20 && i < 120 ? 0 : 0xAA) << "byte " << i;

    resetUpdateSelection(slots);
    EXPECT_EQ(bytesOf(slots, UpdateSelectionSlot), std::string(20, '0'));
    // The first byte after slot 0 is still a zero byte, not '0', so the reset stopped at the
    // slot's end.
    EXPECT_EQ(slots[20], 0);
}
