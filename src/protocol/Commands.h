#pragma once

#include "protocol/ExchangeSlots.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace protocol
{

// The kinds of datagram a module tells apart on its command port.
enum class CommandKind { Discovery, IpSetup, Update, Other };
// A datagram's kind, by its tag: the discovery request's at any length, the
// other commands' only at their own length.
CommandKind classifyCommand(std::string_view datagram);

// Both commands are 130 bytes and are broadcast to the modules' command port.
inline constexpr std::size_t kCommandSize = 130;
inline constexpr std::string_view kIpSetupTag = "zemta_01:\n";
inline constexpr std::string_view kUpdateTag = "zemta_03:";

// The texts of the IP setup dialog, one byte per character (the dialog maps
// its texts to Latin-1 first, so a device ID read from a reply goes back out
// with the same bytes).
struct IpSetupTexts {
    std::string id;
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string mac;
    bool operator==(const IpSetupTexts&) const = default;
};

// The IP setup command: "zemta_01:" and a line feed, then 20-byte fields at
// 10 (ID), 30 (IP), 50 (mask), 70 (gateway) and 90 (MAC), each the first 20
// bytes of its text with CR and LF sent as 0xFF, then at 110 the MAC line: the
// MAC text up to its first line end, which goes out as one line feed. Every
// byte a text does not reach is 0xFF. Nothing is trimmed or validated.
std::string buildIpSetupCommand(const IpSetupTexts& texts);

// How a module reads an IP setup command: 130 bytes starting with the tag;
// each field's text runs to its first 0xFF byte or fills the field. The MAC
// line is not read, as the MAC field already names the module.
std::optional<IpSetupTexts> parseIpSetupCommand(std::string_view command);

// The update command carries this much of a module's MAC text.
inline constexpr std::size_t kUpdateMacSize = 17;

// The update command: "zemta_03:", a space, slot 0 (the update selection) at
// 10, the host's address at 30 (at most 80 bytes), the first 17 bytes of
// slot 5 (the last reply's MAC text) at 110. In these copies CR, LF and zero
// bytes go out as 0xFF; every other byte of the command is a space.
std::string buildUpdateCommand(const ExchangeSlots& slots, std::string_view hostIP);
// The same with the MAC text of a chosen module in place of slot 5's, sent as
// slot 5 would carry it: a text shorter than 17 bytes is followed by 0xFF.
std::string buildUpdateCommand(const ExchangeSlots& slots, std::string_view hostIP, std::string_view mac);

// How a module reads an update command: the host's address (its field without
// the spaces after it) and the MAC text up to its first 0xFF byte (at most 17
// bytes), which names the module.
struct UpdateCommandTexts {
    std::string hostIP;
    std::string mac;
    bool operator==(const UpdateCommandTexts&) const = default;
};
std::optional<UpdateCommandTexts> parseUpdateCommand(std::string_view command);

} // namespace protocol
