#pragma once

#include "tftp/TftpErrors.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tftp
{

// The transfer modes a request may name. Both move the bytes unchanged.
enum class TransferMode { Netascii, Octet };

// TFTP wire formats as pure functions over bytes: no sockets, no state.

enum Opcode : std::uint16_t {
    OpRRQ = 1,
    OpWRQ = 2,
    OpDATA = 3,
    OpACK = 4,
    OpERROR = 5,
    OpOACK = 6,
};

constexpr std::size_t kHeaderSize = 4;          // opcode and block number or error code
constexpr std::int32_t kDefaultBlockSize = 512; // without a "blksize" option, and the least in use
constexpr std::int32_t kMaxBlockSize = 65464;   // the largest "blksize" (RFC 2348); a larger request gets this
constexpr std::int32_t kMinBlockSize = 8;       // the least "blksize" a client may ask for (RFC 2348)
constexpr int kMaxWindowSize = 64;              // the largest "windowsize" in use; a larger request gets this
// A window holds at most this many bytes of blocks: the memory a transfer keeps for resends.
constexpr std::int64_t kMaxWindowBytes = 1 << 20;
constexpr int kMaxTimeoutSeconds = 255; // "timeout" is 1 to 255 seconds (RFC 2349)
constexpr int kRetransmitTimeoutMs = 1500;
constexpr int kMaxSilentWaits = 3;

inline std::uint16_t readU16(const char* p)
{
    return static_cast<std::uint16_t>((static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]));
}

inline void writeU16(char* p, std::uint16_t value)
{
    p[0] = static_cast<char>(value >> 8);
    p[1] = static_cast<char>(value & 0xFF);
}

// Writes the 4-byte header of a DATA or ACK packet (or of an ERROR packet, with its code).
inline void putHeader(char* out, std::uint16_t opcode, std::uint16_t number)
{
    writeU16(out, opcode);
    writeU16(out + 2, number);
}

// The options of a request as RFC 2347 reads them: in any order, names in any
// letter case, the first of a name counting, unknown names and unusable values
// ignored. Each is the value asked for, when it is usable.
struct RequestOptions {
    // "blksize": 8 or more. A first option named "blksize" exactly keeps the older
    // reading: any integer (0 or less counts as none, below 512 gets 512), and a
    // value that is no integer fails the request.
    std::optional<std::int32_t> blockSize{};
    std::optional<std::int64_t> transferSize{}; // "tsize": 0 or more
    std::optional<std::int32_t> timeout{};      // "timeout": 1 to 255 seconds
    std::optional<std::int32_t> windowSize{};   // "windowsize": 1 or more
    bool firstIsBlksize = false;                // the first option is named "blksize" exactly
};

// A read or write request as it was parsed from port 69.
struct Request {
    Opcode opcode = OpRRQ;
    std::string fileName;
    TransferMode mode = TransferMode::Octet;
    std::int32_t blockSize = 0; // the value of a first option named "blksize" exactly; 0 without one
    RequestOptions options{};
};

// What a transfer runs with once its request's options are answered.
struct Negotiated {
    std::int32_t blockSize = kDefaultBlockSize;
    int windowSize = 1; // blocks sent before an ACK is awaited; 1 is lock-step
    int timeout = 0;    // seconds before a resend; 0: the server's own wait
    // The OACK: which options it names. Empty without one.
    bool blockSizeAnswered = false, windowSizeAnswered = false;
    std::optional<std::int64_t> transferSize{}; // the "tsize" to answer with
    // "blksize" alone, asked for as the first option named "blksize" exactly: the OACK
    // keeps the older form with two zero bytes at its end.
    bool olderForm = false;

    bool oackDue() const { return blockSizeAnswered || windowSizeAnswered || transferSize || timeout > 0; }
};

// The answer to a request's options. sending: a read request; "windowsize" is
// answered for reads only, and "tsize" with the size to be sent (fileSize) for a
// read (not at all for an empty file), with the size announced for a write.
Negotiated negotiate(const RequestOptions& asked, bool sending, std::int64_t fileSize);

// "octet" and "binary" give Octet, "netascii" Netascii, in any letter case; any
// other text fails with TftpIllegalOperation.
TransferMode parseTransferMode(std::string_view text);

// A signed decimal number that fits 32 bits, optionally signed; ConversionError otherwise.
std::int32_t parseInteger(std::string_view text);

// Parses a datagram that arrived on the server port. Failures, in the order they
// are checked: StreamReadError (fewer than two bytes), TftpIllegalOperation (an
// opcode other than RRQ and WRQ, naming peerIP:peerPort; an unknown mode),
// ConversionError (the value of a first option named "blksize" is no integer).
Request parseRequest(std::string_view datagram, std::string_view peerIP, int peerPort);

std::string buildAck(std::uint16_t block);
std::string buildError(TftpErrorCode code, std::string_view message);
// The option acknowledgement for a block size: "blksize", its value, two zero bytes.
std::string buildOack(std::int32_t blockSize);
// The option acknowledgement of RFC 2347 for the options in use (names in lower
// case, each value ended by one zero byte), or the older form above. Empty when no
// option is in use.
std::string buildOack(const Negotiated& used);

} // namespace tftp
