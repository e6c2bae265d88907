#include "setuppage/SetupPageAddress.h"

#include "platform/Latin1.h"

namespace setuppage
{

namespace setup_page_address
{
namespace
{
// "http://" + address + "/" + terminating zero fill the 52-byte buffer.
constexpr std::size_t kLongestAddress = 52 - (sizeof "http://" - 1) - 1 - 1;

bool isOctet(std::string_view digits)
{
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
        return false;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}
} // namespace

std::string cut(const std::string& address)
{
    return address.substr(0, kLongestAddress);
}

bool isDottedIPv4(std::string_view text)
{
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t dot = text.find('.');
        const bool last = octet == 3;
        if (last != (dot == std::string_view::npos) || !isOctet(text.substr(0, dot)))
            return false;
        text.remove_prefix(last ? text.size() : dot + 1);
    }
    return true;
}

QString pageUrl(const std::string& address)
{
    return QStringLiteral("http://%1/").arg(platform::fromWire(address));
}

QString refusalPage(const std::string& address)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>No setup page</title></head>"
                          "<body><p>The module's address \"%1\" is not a dotted IPv4 address, so its setup page "
                          "is not opened.</p></body></html>")
        .arg(platform::fromWire(address).toHtmlEscaped());
}

} // namespace setup_page_address

} // namespace setuppage
