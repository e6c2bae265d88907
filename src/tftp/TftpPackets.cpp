/*
 * Turns TFTP request datagrams into values and builds ACK, ERROR and OACK packets. parseRequest
 * cuts off the file name and mode and leaves the rest to parseOptions; negotiate settles which of
 * the asked options are used, and buildOack writes those out. Two readings of "blksize" run
 * through all of it: as the first option and in lower case it is parsed strictly and can get the
 * older reply form, while otherwise an unusable value is skipped. The functions share no state,
 * and a malformed request ends in an exception.
 */
#include "tftp/TftpPackets.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

namespace tftp
{

namespace
{

// Folds ASCII letters only, so the result does not depend on the locale.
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
    // Drops the zero byte along with the field, so rest begins at the next field.
    rest.remove_prefix(end + 1);
    return field;
}

// A decimal number without sign within [least, most]; nullopt for anything else.
std::optional<std::int64_t> parseBounded(std::string_view text, std::int64_t least, std::int64_t most)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a minus sign, so "-0" would pass as 0 without the check on the first
    // character. Comparing end rejects trailing text such as "512x".
    if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size() ||
        value < least || value > most)
        return std::nullopt;
    return value;
}

// Reads the options after the mode: pairs of zero-ended name and value.
RequestOptions parseOptions(std::string_view rest)
{
    RequestOptions options;
    bool first = true;
    bool seenBlksize = false, seenTsize = false, seenTimeout = false, seenWindowsize = false;
    // A name without its zero byte ends the list unread; a value may end the datagram without one.
    while (rest.find('\0') != std::string_view::npos) {
        const std::string_view name = cutField(rest);
        const std::string_view value = cutField(rest);
        // Case matters here: "BLKSIZE" in first place gets the lenient reading.
        const bool olderBlksize = first && name == "blksize";
        first = false;
        // The exchange marks the option as seen even when its value is unusable, so the first
        // occurrence counts and later ones are ignored.
        if (equalsIgnoringCase(name, "blksize") && !std::exchange(seenBlksize, true)) {
            options.firstIsBlksize = olderBlksize;
            // Throws on a value that is no integer, which refuses the whole request; the lenient
            // branch below leaves the size unset instead.
            if (olderBlksize)
                options.blockSize = parseInteger(value);
            else if (const auto size = parseBounded(value, kMinBlockSize, std::numeric_limits<std::int32_t>::max())) {
                options.blockSize = static_cast<std::int32_t>(*size);
            }
        } else if (equalsIgnoringCase(name, "tsize") && !std::exchange(seenTsize, true)) {
            // Zero is allowed, because a reader that asks for the size has none to state yet.
            options.transferSize = parseBounded(value, 0, std::numeric_limits<std::int64_t>::max());
        } else if (equalsIgnoringCase(name, "timeout") && !std::exchange(seenTimeout, true)) {
            if (const auto seconds = parseBounded(value, 1, kMaxTimeoutSeconds))
                options.timeout = static_cast<std::int32_t>(*seconds);
        } else if (equalsIgnoringCase(name, "windowsize") && !std::exchange(seenWindowsize, true)) {
            if (const auto blocks = parseBounded(value, 1, std::numeric_limits<std::int32_t>::max()))
                options.windowSize = static_cast<std::int32_t>(*blocks);
        }
    }
    return options;
}

void appendOption(std::string& packet, std::string_view name, std::int64_t value)
{
    packet.append(name);
    packet.push_back('\0');
    packet.append(std::to_string(value));
    packet.push_back('\0');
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
    // The sign is taken off by hand because from_chars does not accept a plus.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The range is checked on the 64-bit value: "-2147483648" passes, "2147483648" does not. The
    // last test refuses a second sign, as in "+-5".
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
    // Kept as a plain number until it is checked, so an unknown opcode never becomes an Opcode
    // value.
    const std::uint16_t opcode = readU16(datagram.data());
    if (opcode != OpRRQ && opcode != OpWRQ)
        throw TftpIllegalOperation("Unexpected operation from " + std::string(peerIP) + ":" + std::to_string(peerPort));

    Request request;
    request.opcode = static_cast<Opcode>(opcode);
    std::string_view rest = datagram.substr(2);
    request.fileName = std::string(cutField(rest));
    // The mode is parsed before the options, so a request with both wrong is refused for its mode.
    request.mode = parseTransferMode(cutField(rest));
    request.options = parseOptions(rest);
    // The size is present whenever firstIsBlksize is set: parseInteger either stored one or threw.
    if (request.options.firstIsBlksize)
        request.blockSize = *request.options.blockSize;
    return request;
}

Negotiated negotiate(const RequestOptions& asked, bool sending, std::int64_t fileSize)
{
    Negotiated used;
    // A first "blksize" of zero or less is left unanswered, and the transfer keeps the default
    // size.
    if (asked.blockSize && (!asked.firstIsBlksize || *asked.blockSize > 0)) {
        // The older reading raises a small size to 512; RFC 2348 allows no more than was asked.
        const std::int32_t least = asked.firstIsBlksize ? kDefaultBlockSize : kMinBlockSize;
        // A first "blksize" of 100 therefore becomes 512, and a size above kMaxBlockSize is cut to
        // it in both readings.
        used.blockSize = std::clamp(*asked.blockSize, least, kMaxBlockSize);
        used.blockSizeAnswered = true;
    }
    // An empty file's size goes unanswered: curl takes a "tsize" of 0 for no size at all.
    if (asked.transferSize && !(sending && fileSize == 0))
        used.transferSize = sending ? fileSize : *asked.transferSize;
    used.timeout = asked.timeout.value_or(0);
    // Answered only when sending; a peer that writes to the server gets no window.
    if (sending && asked.windowSize) {
        // Depends on the block size settled above: larger blocks allow fewer per window, but at
        // least one.
        const std::int64_t fitting = std::max<std::int64_t>(1, kMaxWindowBytes / used.blockSize);
        used.windowSize = static_cast<int>(std::min<std::int64_t>({*asked.windowSize, kMaxWindowSize, fitting}));
        used.windowSizeAnswered = true;
    }
    // The older reply can carry nothing but the block size, so it is used only if no other option
    // is answered. An option that was asked for but dropped does not prevent it.
    used.olderForm = asked.firstIsBlksize && used.blockSizeAnswered && !used.transferSize && used.timeout == 0 &&
                     !used.windowSizeAnswered;
    return used;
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
    // The explicit length of 8 takes in the literal's terminator; without it append would stop
    // after the seven letters.
    packet.append("blksize", 8); // with its zero byte
    packet.append(std::to_string(blockSize));
    // For 1024 the packet has 2 + 8 + 4 + 2 = 16 bytes, one more than the general form below would
    // give.
    packet.append(2, '\0'); // the value's terminator and one more
    return packet;
}

std::string buildOack(const Negotiated& used)
{
    if (used.olderForm)
        return buildOack(used.blockSize);
    // An empty string means that there is no OACK to send, so callers must check for it.
    if (!used.oackDue())
        return {};
    std::string packet(2, '\0');
    writeU16(packet.data(), OpOACK);
    // Only answered options are written, so the peer can tell that a missing one was not accepted.
    if (used.blockSizeAnswered)
        appendOption(packet, "blksize", used.blockSize);
    if (used.transferSize)
        appendOption(packet, "tsize", *used.transferSize);
    if (used.timeout > 0)
        appendOption(packet, "timeout", used.timeout);
    if (used.windowSizeAnswered)
        appendOption(packet, "windowsize", used.windowSize);
    return packet;
}

} // namespace tftp
