/*
 * Checks typed addresses, masks, device IDs and MAC addresses by their text alone. The IPv4 checks
 * share addressValue, which turns dotted text into a 32-bit number.
 */
#include "cli/AddressText.h"

#include <cctype>
#include <cstdint>

namespace cli
{

namespace
{
std::optional<std::uint32_t> addressValue(std::string_view text)
{
    std::uint32_t value = 0;
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        // The fourth part runs to the end of the text, so "1.2.3.4.5" leaves "4.5" there and fails
        // at the dot.
        const std::size_t end = part < 3 ? text.find('.', start) : text.size();
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view digits = text.substr(start, end - start);
        // Leading zeros are refused because some readers take "010" as octal 8.
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
            return std::nullopt;
        int number = 0;
        for (const char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number > 255)
            return std::nullopt;
        value = value << 8 | static_cast<std::uint32_t>(number);
        start = end + 1;
    }
    return value;
}
} // namespace

bool isIpv4Address(std::string_view text)
{
    return addressValue(text).has_value();
}

bool isSubnetMask(std::string_view text)
{
    const auto value = addressValue(text);
    if (!value)
        return false;
    const std::uint32_t inverted = ~*value;
    return (inverted & (inverted + 1)) == 0; // the zeros form one run at the end
}

bool isDeviceId(std::string_view text)
{
    if (text.empty() || text.size() > 20)
        return false;
    for (const char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

std::optional<std::string> macDigits(std::string_view text)
{
    std::string digits;
    const bool separated = text.size() == 17;
    if (!separated && text.size() != 12)
        return std::nullopt;
    const char separator = separated ? text[2] : 0;
    if (separated && separator != '-' && separator != ':')
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Separators stand at 2, 5, 8, 11 and 14, and each must equal the first, so mixed forms
        // fail.
        if (separated && i % 3 == 2) {
            if (c != separator)
                return std::nullopt;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return digits;
}

} // namespace cli
