#pragma once

#include "tftp/TftpErrors.h"

#include <cstddef>
#include <cstdint>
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

// A read or write request as it was parsed from port 69.
struct Request {
    Opcode opcode = OpRRQ;
    std::string fileName;
    TransferMode mode = TransferMode::Octet;
    std::int32_t blockSize = 0; // the first option's "blksize" value; 0 without one
};

// "octet" and "binary" give Octet, "netascii" Netascii, in any letter case; any
// other text fails with TftpIllegalOperation.
TransferMode parseTransferMode(std::string_view text);

// A signed decimal number that fits 32 bits, optionally signed; ConversionError otherwise.
std::int32_t parseInteger(std::string_view text);

// Parses a datagram that arrived on the server port. Failures, in the order they
// are checked: StreamReadError (fewer than two bytes), TftpIllegalOperation (an
// opcode other than RRQ and WRQ, naming peerIP:peerPort; an unknown mode),
// ConversionError (a "blksize" value that is no integer).
Request parseRequest(std::string_view datagram, std::string_view peerIP, int peerPort);

std::string buildAck(std::uint16_t block);
std::string buildError(TftpErrorCode code, std::string_view message);
// The option acknowledgement for a block size: "blksize", its value, two zero bytes.
std::string buildOack(std::int32_t blockSize);

} // namespace tftp
