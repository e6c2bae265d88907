/*
 * Checks settings by the form of their text alone: a mask by bit arithmetic on its parsed value, a
 * device ID byte by byte, and a MAC address through one parser that namesAModule and macDigits
 * share.
 */
#include "protocol/ModuleSettings.h"

#include "protocol/DottedAddress.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace protocol
{

namespace
{
// The digits of a MAC address in one of the forms macDigits reads, all-ones or not.
std::optional<std::string> hexDigits(std::string_view text)
{
    std::string digits;
    const bool separated = text.size() == 17;
    if (!separated && text.size() != 12)
        return std::nullopt;
    // The first separator sets the rule for the other four, so a text that mixes "-" and ":" is
    // refused.
    const char separator = separated ? text[2] : 0;
    if (separated && separator != '-' && separator != ':')
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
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
} // namespace

bool isSubnetMask(std::string_view text)
{
    const auto value = dottedIPv4Value(text);
    if (!value)
        return false;
    const std::uint32_t inverted = ~*value;
    return (inverted & (inverted + 1)) == 0; // the zeros form one run at the end
}

bool isDeviceId(std::string_view text)
{
    if (text.empty() || text.size() > 20)
        return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so Latin-1 letters are allowed.
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

bool namesAModule(std::string_view mac)
{
    const bool blank = std::all_of(
        mac.begin(), mac.end(), [](char c) { return c == ' ' || c == '\xFF' || c == '\r' || c == '\n' || c == '\0'; });
    // A text hexDigits cannot read gives nullopt, which differs from the all-ones digits, so it
    // still counts as a name.
    return !blank && hexDigits(mac) != "ffffffffffff";
}

std::optional<std::string> macDigits(std::string_view text)
{
    if (!namesAModule(text))
        return std::nullopt;
    return hexDigits(text);
}

} // namespace protocol
