#pragma once

#include "protocol/ExchangeSlots.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace protocol
{

// The discovery request, broadcast by a search: these nine bytes, nothing more.
inline constexpr std::string_view kDiscoveryRequest = "zemta_02:";

// A discovery reply: six 20-byte text fields, then the tag field at 120.
inline constexpr std::size_t kReplyFieldSize = 20;
inline constexpr std::size_t kReplyTagOffset = 120;
inline constexpr std::size_t kReplySize = 140;
inline constexpr std::string_view kReplyTag = "zemta:";

// The bytes of a datagram up to its first zero byte (all of them if there is none).
// Everything about a received datagram works on this text.
std::string replyText(std::string_view datagram);

struct ReplyReading {
    std::string text;      // the reply text, for the datagram log
    bool accepted = false; // the tag was in place: slots 1-5 and 7 hold the new fields
};

// Takes in one datagram received on the reply port, whatever it holds:
// copies its tag field into slot 6 (a carriage return is written as a line
// feed and ends the copy; bytes after it keep their old values), and when
// slot 6 then starts with the tag, copies the six text fields into slots 1-5
// and 7, each up to its line end (written as a zero byte). Bytes past the end
// of the reply text read as zero, so nothing beyond the datagram is touched
// and a datagram cut short before offset 126 is never accepted.
ReplyReading readDiscoveryReply(std::string_view datagram, ExchangeSlots& slots);

// One row of a device list: a reply's texts as the host keeps them, each in its
// slot (with the slot's run-on). protocol/DeviceColumns.h says which column
// shows which field and where it comes from.
struct DeviceRow {
    std::string caption; // device ID
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string mac;
    bool operator==(const DeviceRow&) const = default;
};
DeviceRow deviceRow(const ExchangeSlots& slots);

// What a module puts in its discovery reply.
struct ReplyFields {
    std::string id;
    std::string ip;
    std::string mask;
    std::string gateway;
    std::string mac;
    std::string sixth;
};

// The 140-byte discovery reply of a module: each text cut to 20 bytes and
// ended by a carriage return and a line feed where they fit, the rest of its
// field spaces (a zero byte would end the reply text early); "zemta:" and
// spaces at offset 120. Texts are copied unchanged, zero bytes included.
std::string buildDiscoveryReply(const ReplyFields& fields);

} // namespace protocol
