// Any datagram on the server port: parsing either yields a well-formed request or
// fails with one of the request failures, whose ERROR packet is well formed.
#include "tftp/TftpPackets.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    try {
        const tftp::Request request = tftp::parseRequest(datagram, "127.0.0.1", 40000);
        if (request.opcode != tftp::OpRRQ && request.opcode != tftp::OpWRQ)
            std::abort();
        if (request.fileName.size() + 2 > size)
            std::abort();
    } catch (const std::exception& failure) {
        const tftp::TftpErrorCode code = tftp::errorCodeFor(failure);
        if (code != tftp::TftpErrorCode::NotDefined && code != tftp::TftpErrorCode::IllegalOperation)
            std::abort();
        const std::string packet = tftp::buildError(code, failure.what());
        if (packet.size() < 5 || packet.back() != '\0' || tftp::readU16(packet.data()) != tftp::OpERROR)
            std::abort();
    }
    return 0;
}
