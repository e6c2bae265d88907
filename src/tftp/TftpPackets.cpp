#include "tftp/TftpPackets.h"

#include <charconv>
#include <limits>

namespace tftp
{

namespace
{

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Cuts the text up to the first zero byte off the front of rest; without a zero
// byte the whole rest is the field and nothing remains.
std::string_view cutField(std::string_view& rest)
{
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) {
        const std::string_view field = rest;
        rest = {};
        return field;
    }
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return field;
}

} // namespace

TransferMode parseTransferMode(std::string_view text)
{
    if (equalsIgnoringCase(text, "octet") || equalsIgnoringCase(text, "binary"))
        return TransferMode::Octet;
    if (equalsIgnoringCase(text, "netascii"))
        return TransferMode::Netascii;
    throw TftpIllegalOperation("Unsupported transfer mode: \"" + std::string(text) + "\"");
}

std::int32_t parseInteger(std::string_view text)
{
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        (negative ? -value < std::numeric_limits<std::int32_t>::min()
                  : value > std::numeric_limits<std::int32_t>::max()) ||
        digits.front() == '-')
        throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
    return static_cast<std::int32_t>(negative ? -value : value);
}

Request parseRequest(std::string_view datagram, std::string_view peerIP, int peerPort)
{
    if (datagram.size() < 2)
        throw StreamReadError();
    const std::uint16_t opcode = readU16(datagram.data());
    if (opcode != OpRRQ && opcode != OpWRQ)
        throw TftpIllegalOperation("Unexpected operation from " + std::string(peerIP) + ":" + std::to_string(peerPort));

    Request request;
    request.opcode = static_cast<Opcode>(opcode);
    std::string_view rest = datagram.substr(2);
    request.fileName = std::string(cutField(rest));
    request.mode = parseTransferMode(cutField(rest));

    // Only a first option named exactly "blksize" is read; everything after it is ignored.
    constexpr std::string_view kBlksize{"blksize\0", 8};
    if (rest.substr(0, kBlksize.size()) == kBlksize) {
        rest.remove_prefix(kBlksize.size());
        request.blockSize = parseInteger(cutField(rest));
    }
    return request;
}

std::string buildAck(std::uint16_t block)
{
    std::string packet(kHeaderSize, '\0');
    putHeader(packet.data(), OpACK, block);
    return packet;
}

std::string buildError(TftpErrorCode code, std::string_view message)
{
    std::string packet(kHeaderSize, '\0');
    putHeader(packet.data(), OpERROR, static_cast<std::uint16_t>(code));
    packet.append(message);
    packet.push_back('\0');
    return packet;
}

std::string buildOack(std::int32_t blockSize)
{
    std::string packet(2, '\0');
    writeU16(packet.data(), OpOACK);
    packet.append("blksize", 8); // with its zero byte
    packet.append(std::to_string(blockSize));
    packet.append(2, '\0'); // the value's terminator and one more
    return packet;
}

} // namespace tftp
