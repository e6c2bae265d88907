#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol
{

// The value of an IPv4 address written as the modules write it: four decimal
// octets 0 to 255 of one to three digits, separated by dots, with no sign or
// space; nullopt for any other text. A zero-padded octet ("020") is decimal, as
// the modules mean it. Header-only, so the setup page's library reads addresses by
// the same rule without taking in the core's code, which is not position-independent.
inline std::optional<std::uint32_t> dottedIPv4Value(std::string_view text)
{
    std::uint32_t value = 0;
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t dot = text.find('.');
        const bool last = octet == 3;
        if (last != (dot == std::string_view::npos))
            return std::nullopt;
        const std::string_view digits = text.substr(0, dot);
        if (digits.empty() || digits.size() > 3)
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

// Whether two texts are one address: "192.168.001.020" is 192.168.1.20.
inline bool sameDottedIPv4(std::string_view a, std::string_view b)
{
    const auto value = dottedIPv4Value(a);
    return value && value == dottedIPv4Value(b);
}

inline std::string dottedIPv4Text(std::uint32_t value)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty())
            text += '.';
        text += std::to_string(value >> shift & 0xFF);
    }
    return text;
}

// The address without its padding ("192.168.001.020" is "192.168.1.20"): the
// form to hand to anything that might read "020" as octal, such as a browser.
inline std::optional<std::string> canonicalDottedIPv4(std::string_view text)
{
    const auto value = dottedIPv4Value(text);
    if (!value)
        return std::nullopt;
    return dottedIPv4Text(*value);
}

} // namespace protocol
