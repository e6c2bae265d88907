// Any datagram on the server port: parsing either yields a well-formed request or
// fails with one of the request failures, whose ERROR packet is well formed. The
// options of a request, whatever their order, case, duplicates and values, are
// answered within their limits, with an OACK of RFC 2347's form (or the older
// "blksize" form, only for a first lower-case "blksize" alone) naming only known
// options with decimal values.
#include "tftp/TftpPackets.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{

bool decimal(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos &&
           (text.size() == 1 || text.front() != '0');
}

void checkAnswer(const tftp::Request& request, bool sending)
{
    const tftp::RequestOptions& asked = request.options;
    const tftp::Negotiated used = tftp::negotiate(asked, sending, 12345);
    if (used.blockSize < tftp::kMinBlockSize || used.blockSize > tftp::kMaxBlockSize || used.windowSize < 1 ||
        used.windowSize > tftp::kMaxWindowSize || used.timeout < 0 || used.timeout > tftp::kMaxTimeoutSeconds ||
        (!sending && used.windowSizeAnswered) || (used.transferSize && *used.transferSize < 0))
        std::abort();
    if (static_cast<std::int64_t>(used.windowSize) * used.blockSize > tftp::kMaxWindowBytes && used.windowSize > 1)
        std::abort();
    const std::string oack = tftp::buildOack(used);
    if (oack.empty() != !used.oackDue())
        std::abort();
    if (oack.empty())
        return;
    if (tftp::readU16(oack.data()) != tftp::OpOACK || oack.back() != '\0')
        std::abort();
    if (used.olderForm) {
        if (!asked.firstIsBlksize || oack != tftp::buildOack(used.blockSize))
            std::abort();
        return;
    }
    std::string_view rest(oack);
    rest.remove_prefix(2);
    while (!rest.empty()) {
        const std::size_t nameEnd = rest.find('\0');
        const std::size_t valueEnd = rest.find('\0', nameEnd + 1);
        if (nameEnd == std::string_view::npos || valueEnd == std::string_view::npos)
            std::abort();
        const std::string_view name = rest.substr(0, nameEnd);
        if (name != "blksize" && name != "tsize" && name != "timeout" && name != "windowsize")
            std::abort();
        if (!decimal(rest.substr(nameEnd + 1, valueEnd - nameEnd - 1)))
            std::abort();
        rest.remove_prefix(valueEnd + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    try {
        const tftp::Request request = tftp::parseRequest(datagram, "127.0.0.1", 40000);
        if (request.opcode != tftp::OpRRQ && request.opcode != tftp::OpWRQ)
            std::abort();
        if (request.fileName.size() + 2 > size)
            std::abort();
        const tftp::RequestOptions& asked = request.options;
        if (asked.firstIsBlksize ? !asked.blockSize || request.blockSize != *asked.blockSize : request.blockSize != 0)
            std::abort(); // the older reading's value is the option's
        if (!asked.firstIsBlksize && asked.blockSize && *asked.blockSize < tftp::kMinBlockSize)
            std::abort();
        if ((asked.timeout && (*asked.timeout < 1 || *asked.timeout > tftp::kMaxTimeoutSeconds)) ||
            (asked.windowSize && *asked.windowSize < 1) || (asked.transferSize && *asked.transferSize < 0))
            std::abort();
        checkAnswer(request, true);
        checkAnswer(request, false);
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
