/*
 * Prepares a module's address text for the browser: a bounded canonical address, the page URL, and
 * a local notice for text that is no address. pageUrl inserts its text unchecked, so the address
 * has to be checked before.
 */
#include "setuppage/SetupPageAddress.h"

#include "platform/Latin1.h"
#include "protocol/DottedAddress.h"

namespace setuppage
{

namespace setup_page_address
{
namespace
{
// "http://" + address + "/" + terminating zero fill the 52-byte buffer.
constexpr std::size_t kLongestAddress = 52 - (sizeof "http://" - 1) - 1 - 1;
} // namespace

std::string moduleAddress(const std::string& address)
{
    // The cut comes before the parse, so only the first 43 characters decide whether the text is
    // an address.
    const std::string cut = address.substr(0, kLongestAddress);
    return protocol::canonicalDottedIPv4(cut).value_or(cut);
}

QString pageUrl(const std::string& address)
{
    return QStringLiteral("http://%1/").arg(platform::fromWire(address));
}

QString refusalPage(const std::string& address)
{
    // Escaping makes "<" or "&" in the address show as text instead of becoming markup.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>No setup page</title></head>"
                          "<body><p>The module's address \"%1\" is not a dotted IPv4 address, so its setup page "
                          "is not opened.</p></body></html>")
        .arg(platform::fromWire(address).toHtmlEscaped());
}

} // namespace setup_page_address

} // namespace setuppage
