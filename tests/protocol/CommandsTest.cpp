/*
 * Checks the two 130-byte commands sent to a module, IP setup and update, and the functions that
 * read them back. The table cases compare against bytes written out by hand, so a change of layout
 * in a builder cannot pass unnoticed. Update commands also draw on ExchangeSlots, where slot n
 * starts at byte 20 * n: the selection is at 0 and the last reply's MAC text at 100. The remaining
 * tests send built commands through the parsers and through classifyCommand.
 */
#include "protocol/Commands.h"
#include "protocol/DiscoveryReply.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace protocol;

namespace
{

// 0xFF fills what a text leaves free in its field, so the counts in the expected commands are
// field size minus text length: 20 - 2 = 18 for "A1".
std::string ff(std::size_t count)
{
    return std::string(count, '\xFF');
}

const IpSetupTexts kA1{"A1", "192.168.0.30", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55"};
// Must stand before kA1Command, whose initializer reads it: objects in one source file are
// initialized in the order of their definitions.
const std::string kMac = "00-11-22-33-44-55";

// The A1 example written out field by field.
const std::string kA1Command = "zemta_01:\n" + ("A1" + ff(18)) + ("192.168.0.30" + ff(8)) + ("255.255.255.0" + ff(7)) +
                               ("192.168.0.1" + ff(9)) + (kMac + ff(3)) + (kMac + ff(3));

} // namespace

TEST(IpSetupCommand, A1ExampleByteByByte)
{
    // Ten bytes of tag and line feed, then six fields of 20: ID, IP, mask, gateway and the MAC
    // text twice. This guards the hand-written text itself before it is used as the measure.
    ASSERT_EQ(kA1Command.size(), 130u);
    EXPECT_EQ(buildIpSetupCommand(kA1), kA1Command);
}

// Modules that write their MAC address without separators are named by that text,
// with 0xFF after it, in both commands.
TEST(Commands, TwelveCharacterMacByteByByte)
{
    const std::string mac = "001122334455";
    const std::string ipSetup = std::string("zemta_01:\n") + "A1" + ff(18) + "192.168.0.30" + ff(8) + "255.255.255.0" +
                                ff(7) + "192.168.0.1" + ff(9) + "001122334455" + ff(8) + "001122334455" + ff(8);
    ASSERT_EQ(ipSetup.size(), 130u);
    EXPECT_EQ(buildIpSetupCommand({"A1", "192.168.0.30", "255.255.255.0", "192.168.0.1", mac}), ipSetup);

    // The slots start as zero bytes and only slot 0 is filled, so the MAC text in the command can
    // come only from the third argument.
    ExchangeSlots slots{};
    const std::string selection = "00010000000000000000";
    std::copy(selection.begin(), selection.end(), slots.begin());
    // 10 bytes of tag, 20 of selection, 80 for the host IP filled with spaces (12 + 68), 17 for
    // the MAC text filled with 0xFF (12 + 5) and 3 spaces make 130.
    const std::string update = std::string("zemta_03: ") + "00010000000000000000" + "192.168.1.10" +
                               std::string(68, ' ') + "001122334455" + ff(5) + "   ";
    ASSERT_EQ(update.size(), 130u);
    EXPECT_EQ(buildUpdateCommand(slots, "192.168.1.10", mac), update);
}

// Each case changes some texts of the A1 example; the command must differ from
// the A1 command in the given bytes only.
struct IpSetupCase {
    const char* name;
    IpSetupTexts texts;
    std::size_t offset;
    std::string bytes;
};

void PrintTo(const IpSetupCase& c, std::ostream* os) // NOLINT(readability-identifier-naming): gtest looks for this name
{
    *os << c.name << " (" << c.bytes.size() << " bytes from " << c.offset << " on)";
}

class IpSetupTable : public testing::TestWithParam<IpSetupCase>
{
};

TEST_P(IpSetupTable, FillsFieldsWithFf)
{
    const IpSetupCase& c = GetParam();
    std::string expected = kA1Command;
    // Replaces as many bytes as it writes, so the expected command keeps its 130 bytes. A case
    // must therefore spell out its whole field, filler included.
    expected.replace(c.offset, c.bytes.size(), c.bytes);
    const std::string command = buildIpSetupCommand(c.texts);
    ASSERT_EQ(command.size(), 130u);
    EXPECT_EQ(command, expected);
}

// Takes a pointer to the member to change and works on a copy, so kA1 stays the common starting
// point.
IpSetupTexts a1With(std::string IpSetupTexts::*field, std::string text)
{
    IpSetupTexts texts = kA1;
    texts.*field = std::move(text);
    return texts;
}

// Twenty letters with an IP text behind them, the form a caption takes when an ID fills its whole
// field and reading runs on into the next one. Only the letters up to T fit.
const std::string kRunOnCaption = "ABCDEFGHIJKLMNOPQRST10.0.0.5";

// The ID field starts at 10, the gateway at 70 and the two MAC fields at 90 and 110, so MAC cases
// cover 40 bytes. The two copies treat a line end differently: the first turns each CR or LF into
// 0xFF and goes on, the second writes one LF and stops. "\r" before the MAC thus gives 0xFF, the
// MAC and two 0xFF, then LF and nineteen 0xFF. A line end after the twentieth character has no
// effect on either.
INSTANTIATE_TEST_SUITE_P(
    Commands, IpSetupTable,
    testing::Values(
        IpSetupCase{"EmptyId", a1With(&IpSetupTexts::id, ""), 10, ff(20)},
        IpSetupCase{"EighteenCharacterId", a1With(&IpSetupTexts::id, "ABCDEFGHIJKLMNOPQR"), 10,
                    "ABCDEFGHIJKLMNOPQR" + ff(2)},
        IpSetupCase{"IdOverTwentyIsCut", a1With(&IpSetupTexts::id, kRunOnCaption), 10, kRunOnCaption.substr(0, 20)},
        IpSetupCase{"GatewayOverTwentyIsCut", a1With(&IpSetupTexts::gateway, "192.168.000.001.extra.text"), 70,
                    "192.168.000.001.extr"},
        IpSetupCase{"LineEndsInsideATextBecomeFf", a1With(&IpSetupTexts::id, "A\r\nB"), 10, "A" + ff(2) + "B" + ff(16)},
        IpSetupCase{"BytesAbove127Unchanged", a1With(&IpSetupTexts::id, "\xC4\xE9\x80\xFE"), 10,
                    "\xC4\xE9\x80\xFE" + ff(16)},
        IpSetupCase{"MacWithCrLf", a1With(&IpSetupTexts::mac, kMac + "\r\n"), 90, kMac + ff(3) + kMac + "\n" + ff(2)},
        IpSetupCase{"MacWithLf", a1With(&IpSetupTexts::mac, kMac + "\n"), 90, kMac + ff(3) + kMac + "\n" + ff(2)},
        IpSetupCase{"MacLineEndFirst", a1With(&IpSetupTexts::mac, "\r" + kMac), 90,
                    ff(1) + kMac + ff(2) + "\n" + ff(19)},
        IpSetupCase{"MacOfTwentyHasNoLineEnd", a1With(&IpSetupTexts::mac, "00-11-22-33-44-55-66"), 90,
                    "00-11-22-33-44-55-6600-11-22-33-44-55-66"},
        IpSetupCase{"MacLineEndPastTwentyIsNotReached", a1With(&IpSetupTexts::mac, "00-11-22-33-44-55-66-77\n"), 90,
                    "00-11-22-33-44-55-6600-11-22-33-44-55-66"},
        IpSetupCase{"EmptyMac", a1With(&IpSetupTexts::mac, ""), 90, ff(40)}),
    [](const testing::TestParamInfo<IpSetupCase>& info) { return std::string(info.param.name); });

TEST(IpSetupCommand, ModuleReadsBackWhatWasSent)
{
    const IpSetupTexts sent{"B2\xE9", "10.99.0.50", "255.255.0.0", "10.99.0.254", kMac};
    EXPECT_EQ(parseIpSetupCommand(buildIpSetupCommand(sent)), sent);
    // The cut is final: the module reads back the 20 bytes that fitted, not the caption that was
    // passed in.
    EXPECT_EQ(parseIpSetupCommand(buildIpSetupCommand(a1With(&IpSetupTexts::id, kRunOnCaption)))->id,
              kRunOnCaption.substr(0, 20));

    EXPECT_FALSE(parseIpSetupCommand(kA1Command.substr(0, 129)));
    EXPECT_FALSE(parseIpSetupCommand(kA1Command + "x"));
    // Swaps only the nine tag characters and keeps the length at 130, so the tag alone is the
    // reason for the refusal.
    EXPECT_FALSE(parseIpSetupCommand("zemta_03:" + kA1Command.substr(9)));
}

struct UpdateCase {
    const char* name;
    std::string selection; // slot 0
    std::string mac;       // slot 5
    std::string hostIP;
    std::string expected;
};

void PrintTo(const UpdateCase& c, std::ostream* os) // NOLINT(readability-identifier-naming): gtest looks for this name
{
    *os << c.name << " (host \"" << c.hostIP << "\")";
}

class UpdateTable : public testing::TestWithParam<UpdateCase>
{
};

TEST_P(UpdateTable, BuildsTheCommand)
{
    const UpdateCase& c = GetParam();
    ExchangeSlots slots{};
    std::copy(c.selection.begin(), c.selection.end(), slots.begin());
    // Slot 5 starts at 5 * 20 = 100. A case's MAC text may have at most 20 characters, or it would
    // spill into slot 6.
    std::copy(c.mac.begin(), c.mac.end(), slots.begin() + 100);
    slots[120] = 'z'; // slot 6 lies past the 17 MAC bytes and must not show
    ASSERT_EQ(c.expected.size(), 130u);
    // Called without a MAC argument, the builder takes the text from slot 5.
    EXPECT_EQ(buildUpdateCommand(slots, c.hostIP), c.expected);
}

const std::string kSelection = "00010000000000000000";

// Zero bytes, CR and LF from the slots go out as 0xFF, whereas the host IP is filled up to 80
// bytes with spaces. "AB\r\nCD" gives 2 + 2 + 2 bytes and eleven 0xFF, 17 in all. The selection
// literal is split after its zeros because "\0" directly followed by "1" would be read as one
// octal escape.
INSTANTIATE_TEST_SUITE_P(
    Commands, UpdateTable,
    testing::Values(UpdateCase{"Example", kSelection, kMac, "192.168.1.10",
                               "zemta_03: " + kSelection + "192.168.1.10" + std::string(68, ' ') + kMac + "   "},
                    UpdateCase{"NoReplySinceTheSearch", kSelection, "", "192.168.1.10",
                               "zemta_03: " + kSelection + "192.168.1.10" + std::string(68, ' ') + ff(17) + "   "},
                    UpdateCase{"FullMacIsCutTo17", kSelection, "00-11-22-33-44-55-66", "10.0.0.1",
                               "zemta_03: " + kSelection + "10.0.0.1" + std::string(72, ' ') + kMac + "   "},
                    UpdateCase{"SelectionNeverSetAndLineEnds",
                               std::string("\0\0\0"
                                           "1",
                                           4),
                               "AB\r\nCD", "",
                               "zemta_03: " + ff(3) + "1" + ff(16) + std::string(80, ' ') + "AB" + ff(2) + "CD" +
                                   ff(11) + "   "}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// A chosen module's MAC text goes out as slot 5 carries the last reply's after a
// search: the text, then 0xFF where the slot holds zero bytes.
TEST(UpdateCommand, AChosenMacGoesOutAsTheSlotCarriesIt)
{
    for (const std::string mac : {std::string(), std::string("001122334455"), std::string("AA-0C"), kMac, kMac + "-66",
                                  std::string("AB\r\nCD"), std::string(" 00 11 ")}) {
        ExchangeSlots slots{};
        std::copy(kSelection.begin(), kSelection.end(), slots.begin());
        // Built while slot 5 is still zero, so the text comes from the argument. Only then is the
        // same text put into the slot for the second build; the other order would let the slot
        // hide an ignored argument.
        const std::string chosen = buildUpdateCommand(slots, "10.0.0.1", mac);
        std::copy(mac.begin(), mac.begin() + std::min<std::size_t>(mac.size(), 20), slots.begin() + 100);
        EXPECT_EQ(chosen, buildUpdateCommand(slots, "10.0.0.1")) << testing::PrintToString(mac);
    }
}

TEST(UpdateCommand, ModuleReadsBackWhatWasSent)
{
    ExchangeSlots slots{};
    EXPECT_EQ(parseUpdateCommand(buildUpdateCommand(slots, "192.168.1.10", kMac + "-66")),
              (UpdateCommandTexts{"192.168.1.10", kMac}));
    EXPECT_EQ(parseUpdateCommand(buildUpdateCommand(slots, "192.168.1.10", "001122334455")),
              (UpdateCommandTexts{"192.168.1.10", "001122334455"}));
    // Spaces are also the filler behind the host IP, so a trailing space is lost on reading while
    // a leading one survives. An empty MAC goes out as seventeen 0xFF and reads back as empty.
    EXPECT_EQ(parseUpdateCommand(buildUpdateCommand(slots, " 10.0.0.1 ", "")), (UpdateCommandTexts{" 10.0.0.1", ""}));
    EXPECT_FALSE(parseUpdateCommand(buildUpdateCommand(slots, "10.0.0.1").substr(0, 129)));
    // An IP setup command has 130 bytes too, so only its tag gets it refused.
    EXPECT_FALSE(parseUpdateCommand(kA1Command));
}

// What a module makes of a datagram on its command port.
TEST(CommandKinds, TagAndLengthTellTheKind)
{
    const std::string update = buildUpdateCommand(ExchangeSlots{}, "10.0.0.1");
    // A discovery request is known by how it starts and may have more bytes after it. The other
    // two kinds need exactly 130 bytes: one byte less or more gives Other. A discovery reply
    // begins with its ID text and has its tag only at 120, so it is Other as well.
    const struct {
        std::string datagram;
        CommandKind kind;
    } cases[] = {
        {std::string(kDiscoveryRequest), CommandKind::Discovery},
        {std::string(kDiscoveryRequest) + "and more", CommandKind::Discovery},
        {kA1Command, CommandKind::IpSetup},
        {update, CommandKind::Update},
        {kA1Command.substr(0, 129), CommandKind::Other},
        {update + " ", CommandKind::Other},
        {"zemta_02", CommandKind::Other},
        {buildDiscoveryReply({"A1", "1", "2", "3", kMac, ""}), CommandKind::Other},
        {"", CommandKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyCommand(c.datagram), c.kind) << testing::PrintToString(c.datagram);
}
