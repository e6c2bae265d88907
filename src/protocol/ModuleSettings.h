#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace protocol
{

// What a module may be told to take: the checks that the window's IP dialog and
// zdv set-ip both make before a command leaves. The modules take addresses as
// dotted text (see DottedAddress.h).

// An IPv4 address whose ones all come before its zeros (255.255.255.0).
bool isSubnetMask(std::string_view text);
// A device ID that fits its 20-byte field: 1 to 20 bytes, none of them a control
// character (a CR or LF would end the field early on the module's side).
bool isDeviceId(std::string_view text);
// The 12 hex digits of a MAC address written with "-", ":" or nothing between
// its six bytes (00-1A-2B-00-00-01, 00:1a:2b:00:00:01, 001A2B000001), in lower
// case. An all-FF address is no module's and is refused.
std::optional<std::string> macDigits(std::string_view text);

} // namespace protocol
