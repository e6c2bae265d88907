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
// Whether a module's MAC text, as its reply gave it, can name it in a command.
// Modules write their MAC addresses in forms of their own, so any text does but
// one that names no module: an empty one, one of only spaces and bytes that go
// out as 0xFF (what a command carries when no reply came), and the all-ones
// address (FF-FF-FF-FF-FF-FF), which is no module's.
bool namesAModule(std::string_view mac);
// The 12 hex digits of a MAC address written with "-", ":" or nothing between
// its six bytes (00-1A-2B-00-00-01, 00:1a:2b:00:00:01, 001A2B000001), in lower
// case; none for any other text or one that names no module.
std::optional<std::string> macDigits(std::string_view text);

} // namespace protocol
