/*
 * Turns a received datagram into slot contents and slots into a list row, and builds the reply a
 * module sends. Reading copies the tag first and touches the text slots only once the tag matches,
 * so a rejected datagram leaves the last accepted texts in place. The slots belong to the caller
 * and carry over from one datagram to the next.
 */
#include "protocol/DiscoveryReply.h"

#include "protocol/DeviceColumns.h"

#include <algorithm>

namespace protocol
{

namespace
{

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;

// Offsets of the reply's text fields, in the order of their slots.
struct FieldPlace {
    std::size_t offset;
    int slot;
};
constexpr FieldPlace kFields[] = {
    {0, DeviceIdSlot}, {20, IpAddressSlot},  {40, SubnetMaskSlot},
    {60, GatewaySlot}, {80, MacAddressSlot}, {100, SixthFieldSlot},
};

unsigned char at(std::string_view text, std::size_t offset)
{
    // Reading zero past the end lets the loops below run over full fields of a short datagram.
    return offset < text.size() ? static_cast<unsigned char>(text[offset]) : 0;
}

unsigned char* slotBegin(ExchangeSlots& slots, int slot)
{
    return slots.data() + static_cast<std::size_t>(slot) * kSlotSize;
}

} // namespace

std::string replyText(std::string_view datagram)
{
    return std::string(datagram.substr(0, datagram.find('\0')));
}

ReplyReading readDiscoveryReply(std::string_view datagram, ExchangeSlots& slots)
{
    ReplyReading reading{replyText(datagram), false};
    const std::string_view text = reading.text;

    unsigned char* tag = slotBegin(slots, ReplyTagSlot);
    for (std::size_t i = 0; i < kSlotSize; ++i) {
        const unsigned char c = at(text, kReplyTagOffset + i);
        if (c == kCr) {
            tag[i] = kLf;
            break;
        }
        tag[i] = c;
    }
    // The slot is compared, not the datagram. A carriage return among the first six bytes has left
    // a line feed there, so tag bytes kept from an earlier reply cannot complete a match.
    if (!std::equal(kReplyTag.begin(), kReplyTag.end(), tag))
        return reading;

    for (const FieldPlace& field : kFields) {
        unsigned char* slot = slotBegin(slots, field.slot);
        for (std::size_t i = 0; i < kReplyFieldSize; ++i) {
            const unsigned char c = at(text, field.offset + i);
            // Either line end stops the copy, and slot bytes after the zero keep their old values.
            // A field with all 20 bytes in use gets no zero here.
            if (c == kCr || c == kLf) {
                slot[i] = 0;
                break;
            }
            slot[i] = c;
        }
    }
    reading.accepted = true;
    return reading;
}

DeviceRow deviceRow(const ExchangeSlots& slots)
{
    DeviceRow row;
    // The sixth field has no column, so it stays in its slot and out of the row.
    for (const DeviceColumn& column : kDeviceColumns)
        row.*column.field = slotText(slots, column.slot);
    return row;
}

std::string buildDiscoveryReply(const ReplyFields& fields)
{
    std::string reply(kReplySize, ' ');
    const std::string* texts[] = {&fields.id, &fields.ip, &fields.mask, &fields.gateway, &fields.mac, &fields.sixth};
    std::size_t offset = 0;
    for (const std::string* text : texts) {
        // An 18-byte text gets both line-end bytes, a 19-byte text only the carriage return, a
        // 20-byte text neither.
        const std::size_t length = std::min(text->size(), kReplyFieldSize);
        reply.replace(offset, length, *text, 0, length);
        if (length < kReplyFieldSize)
            reply[offset + length] = '\r';
        if (length + 1 < kReplyFieldSize)
            reply[offset + length + 1] = '\n';
        offset += kReplyFieldSize;
    }
    // Six fields of 20 bytes end at 120, so the tag overwrites only spaces.
    reply.replace(kReplyTagOffset, kReplyTag.size(), kReplyTag);
    return reply;
}

} // namespace protocol
