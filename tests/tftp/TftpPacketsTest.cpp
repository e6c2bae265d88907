// Wire formats and failure kinds, without sockets.
#include "tftp/TftpPackets.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::string_literals;

namespace
{

// Feeds raw datagrams to the request parser and compares the parsed fields, or the error code and
// text, with a table; the parser gets its peer address and port as plain arguments. Each table row
// becomes one run of a single parameterised test, which picks its success or failure half from the
// row's error code. Separate tests then compare built packets byte for byte and check the code
// that each kind of exception maps to.
struct RequestCase {
    const char* name;
    // Written with the s suffix in the table, since a plain literal would be cut at its first zero
    // byte.
    std::string bytes;
    // Expected outcome: either a request...
    tftp::Opcode opcode;
    std::string fileName;
    tftp::TransferMode mode;
    // The number as parsed, before any limit is applied: "-1" gives -1, and 0 stands for no block
    // size taken from the request.
    std::int32_t blockSize;
    // ...or a failure with this code and message (code -1: none).
    int errorCode;
    std::string message;
};

// Must stay in the namespace of RequestCase, because gtest finds it by argument-dependent lookup.
void PrintTo(const RequestCase& c, std::ostream* os) // NOLINT(readability-identifier-naming): gtest looks for this name
{
    *os << c.name;
}

class ParseRequestTest : public ::testing::TestWithParam<RequestCase>
{
};

TEST_P(ParseRequestTest, ParsesOrFailsWithCodeAndMessage)
{
    const RequestCase& c = GetParam();
    // 0 is a real error code here, as in the one_byte row, so only a negative value can mean that
    // no failure is expected.
    if (c.errorCode < 0) {
        const tftp::Request r = tftp::parseRequest(c.bytes, "10.1.2.3", 4567);
        EXPECT_EQ(r.opcode, c.opcode);
        EXPECT_EQ(r.fileName, c.fileName);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.blockSize, c.blockSize);
        return;
    }
    try {
        tftp::parseRequest(c.bytes, "10.1.2.3", 4567);
        // FAIL returns from the test body rather than throwing, so the handler below does not see
        // it.
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(static_cast<int>(tftp::errorCodeFor(e)), c.errorCode);
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

const auto kO = tftp::TransferMode::Octet;
const auto kN = tftp::TransferMode::Netascii;

// Zero bytes before a digit are written \000 because an octal escape takes up to three digits:
// "\0001428" is a zero byte and then 1428, while "\01428" would be byte 014 and then 28. The
// lambda makes each row's name part of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, ParseRequestTest,
    ::testing::Values(
        RequestCase{"plain_read", "\0\1fw.img\0octet\0"s, tftp::OpRRQ, "fw.img", kO, 0, -1, ""},
        RequestCase{"write", "\0\2up\0octet\0"s, tftp::OpWRQ, "up", kO, 0, -1, ""},
        RequestCase{"mode_case_ignored", "\0\1a\0NetASCII\0"s, tftp::OpRRQ, "a", kN, 0, -1, ""},
        RequestCase{"binary_is_octet", "\0\1a\0BINARY\0"s, tftp::OpRRQ, "a", kO, 0, -1, ""},
        RequestCase{"blksize_first", "\0\1a\0octet\0blksize\0001428\0"s, tftp::OpRRQ, "a", kO, 1428, -1, ""},
        RequestCase{"blksize_zero_and_negative_parse", "\0\1a\0octet\0blksize\0-1\0"s, tftp::OpRRQ, "a", kO, -1, -1,
                    ""},
        RequestCase{"blksize_capitals_ignored", "\0\1a\0octet\0BLKSIZE\0001024\0"s, tftp::OpRRQ, "a", kO, 0, -1, ""},
        RequestCase{"blksize_second_ignored", "\0\1a\0octet\0tsize\0000\0blksize\0001024\0"s, tftp::OpRRQ, "a", kO, 0,
                    -1, ""},
        RequestCase{"rest_after_blksize_ignored", "\0\1a\0octet\0blksize\0001024\0timeout\0001\0"s, tftp::OpRRQ, "a",
                    kO, 1024, -1, ""},
        RequestCase{"one_byte", "\1"s, tftp::OpRRQ, "", kO, 0, 0, "Stream read error"},
        RequestCase{"ack_to_server_port", "\0\4\0\1"s, tftp::OpRRQ, "", kO, 0, 4,
                    "Unexpected operation from 10.1.2.3:4567"},
        RequestCase{"error_to_server_port", "\0\5\0\1x\0"s, tftp::OpRRQ, "", kO, 0, 4,
                    "Unexpected operation from 10.1.2.3:4567"},
        RequestCase{"mail_refused", "\0\1a\0mail\0"s, tftp::OpRRQ, "", kO, 0, 4, "Unsupported transfer mode: \"mail\""},
        RequestCase{"name_without_terminator", "\0\1abc"s, tftp::OpRRQ, "", kO, 0, 4,
                    "Unsupported transfer mode: \"\""},
        RequestCase{"blksize_letters", "\0\1a\0octet\0blksize\0abc\0"s, tftp::OpRRQ, "", kO, 0, 0,
                    "'abc' is not a valid integer value"},
        RequestCase{"blksize_too_large_for_32_bits", "\0\1a\0octet\0blksize\0009999999999\0"s, tftp::OpRRQ, "", kO, 0,
                    0, "'9999999999' is not a valid integer value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TftpPackets, OackEndsWithTwoZeroBytes)
{
    EXPECT_EQ(tftp::buildOack(1024), "\0\6blksize\0001024\0\0"s);
    EXPECT_EQ(tftp::buildOack(512), "\0\6blksize\000512\0\0"s);
}

TEST(TftpPackets, ErrorAndAckCarryNumbersInNetworkOrder)
{
    EXPECT_EQ(tftp::buildError(tftp::TftpErrorCode::FileNotFound, "Cannot open file x"),
              "\0\5\0\1Cannot open file x\0"s);
    // Two different bytes are used so that a swapped order would show: 0x12 must come first.
    EXPECT_EQ(tftp::buildAck(0x1234), "\0\4\x12\x34"s);
}

TEST(TftpPackets, EveryFailureKindMapsToItsCode)
{
    // Each lambda throws its own concrete type, and std::function lets them share one list.
    const std::vector<std::pair<std::function<void()>, int>> kinds = {
        {[] { throw tftp::TftpFileNotFound("x"); }, 1},       {[] { throw tftp::TftpAccessViolation("x"); }, 2},
        {[] { throw tftp::TftpAllocationExceeded("x"); }, 3}, {[] { throw tftp::TftpIllegalOperation("x"); }, 4},
        {[] { throw tftp::TftpUnknownTransferId("x"); }, 5},  {[] { throw tftp::TftpFileAlreadyExists("x"); }, 6},
        {[] { throw tftp::TftpNoSuchUser("x"); }, 7},         {[] { throw tftp::TftpOptionNegotiationFailed("x"); }, 8},
        {[] { throw tftp::TransferAborted(); }, 0},           {[] { throw std::runtime_error("x"); }, 0},
    };
    for (const auto& [raise, code] : kinds) {
        try {
            // The handler that catches is part of the check: TransferAborted and runtime_error
            // must miss the first one and end in the second with code 0.
            raise();
        } catch (const tftp::TftpError& e) { // every kind is caught as the family's base
            EXPECT_EQ(static_cast<int>(tftp::errorCodeFor(e)), code);
            EXPECT_NE(code, 0);
        } catch (const std::exception& e) {
            EXPECT_EQ(static_cast<int>(tftp::errorCodeFor(e)), code);
            EXPECT_EQ(code, 0);
        }
    }
}

} // namespace
