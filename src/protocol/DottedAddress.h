#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace protocol
{

// The value of an IPv4 address written as the modules write it: four decimal
// octets 0 to 255 separated by dots, with no sign, space or leading zero (a
// browser reads "010" as octal, which would be another host); nullopt for any
// other text. Header-only, so the setup page's library, which links no core
// library, checks addresses by the same rule.
inline std::optional<std::uint32_t> dottedIPv4Value(std::string_view text)
{
    std::uint32_t value = 0;
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t dot = text.find('.');
        const bool last = octet == 3;
        if (last != (dot == std::string_view::npos))
            return std::nullopt;
        const std::string_view digits = text.substr(0, dot);
        if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
            return std::nullopt;
        std::uint32_t number = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            number = number * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (number > 255)
            return std::nullopt;
        value = value << 8 | number;
        text.remove_prefix(last ? text.size() : dot + 1);
    }
    return value;
}

inline bool isDottedIPv4(std::string_view text)
{
    return dottedIPv4Value(text).has_value();
}

} // namespace protocol
