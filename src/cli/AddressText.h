#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli
{

// Checks of what a user types for a module. The modules take addresses as dotted
// text, so a valid text is sent exactly as typed.

// An IPv4 address whose ones all come before its zeros (255.255.255.0).
bool isSubnetMask(std::string_view text);
// A device ID that fits its 20-byte field: 1 to 20 printable ASCII characters.
bool isDeviceId(std::string_view text);
// The 12 hex digits of a MAC address written with "-", ":" or nothing between
// its six bytes (00-1A-2B-00-00-01, 00:1a:2b:00:00:01, 001A2B000001), in lower case.
std::optional<std::string> macDigits(std::string_view text);

} // namespace cli
