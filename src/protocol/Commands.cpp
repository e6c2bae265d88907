/*
 * Builds and reads the fixed-size commands sent to modules. Each builder starts from a full-size
 * string of filler and overwrites parts at fixed offsets, so the length stays at 130 bytes
 * whatever the texts hold. The parsers first check length and tag through isCommand, then cut each
 * text where its filler begins. No state is kept between calls.
 */
#include "protocol/Commands.h"

#include "protocol/DiscoveryReply.h"

#include <algorithm>

namespace protocol
{

namespace
{

constexpr char kFill = '\xFF';
constexpr std::size_t kFieldSize = 20;
constexpr std::size_t kIpSetupFields[] = {10, 30, 50, 70, 90};
constexpr std::size_t kMacLineOffset = 110;
constexpr std::size_t kUpdateSelectionOffset = 10;
constexpr std::size_t kUpdateHostOffset = 30;
constexpr std::size_t kUpdateHostSize = 80;
constexpr std::size_t kUpdateMacOffset = 110;

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Copies at most size bytes of text to the command at offset; CR and LF (and,
// with zeroToo, zero bytes) go out as 0xFF, which no module takes for a line end.
void copyMasked(std::string& command, std::size_t offset, std::string_view text, std::size_t size, bool zeroToo)
{
    // Bytes past a short text keep what the caller put there, so the filler must be in place
    // first. The command must already reach offset + size, as nothing here makes it longer.
    const std::size_t length = std::min(text.size(), size);
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        command[offset + i] = isLineEnd(c) || (zeroToo && c == '\0') ? kFill : c;
    }
}

bool isCommand(std::string_view datagram, std::string_view tag)
{
    return datagram.size() == kCommandSize && datagram.starts_with(tag);
}

} // namespace

CommandKind classifyCommand(std::string_view datagram)
{
    if (datagram.starts_with(kDiscoveryRequest))
        return CommandKind::Discovery;
    if (isCommand(datagram, kIpSetupTag))
        return CommandKind::IpSetup;
    if (isCommand(datagram, kUpdateTag))
        return CommandKind::Update;
    return CommandKind::Other;
}

std::string buildIpSetupCommand(const IpSetupTexts& texts)
{
    // The tag is 10 bytes with its line feed, so it ends just where the ID field begins.
    std::string command(kCommandSize, kFill);
    command.replace(0, kIpSetupTag.size(), kIpSetupTag);
    const std::string* fields[] = {&texts.id, &texts.ip, &texts.mask, &texts.gateway, &texts.mac};
    // Zero bytes are copied as they are here, unlike in the update command.
    for (std::size_t k = 0; k < std::size(kIpSetupFields); ++k)
        copyMasked(command, kIpSetupFields[k], *fields[k], kFieldSize, false);

    // Written apart from copyMasked because this copy needs a real line end. For a 17-byte MAC
    // followed by CR and LF, one line feed lands at 127, and 128 and 129 stay 0xFF. A text with no
    // line end in its first 20 bytes gets no line feed.
    const std::string_view mac = texts.mac;
    for (std::size_t i = 0; i < kFieldSize && i < mac.size(); ++i) {
        if (isLineEnd(mac[i])) {
            command[kMacLineOffset + i] = '\n';
            break;
        }
        command[kMacLineOffset + i] = mac[i];
    }
    return command;
}

std::optional<IpSetupTexts> parseIpSetupCommand(std::string_view command)
{
    if (!isCommand(command, kIpSetupTag))
        return std::nullopt;
    auto field = [&](std::size_t offset) {
        const std::string_view bytes = command.substr(offset, kFieldSize);
        // With no 0xFF the search gives npos and the whole field is taken. A line end inside a
        // text was sent as 0xFF, so "a\rb" reads back as "a".
        return std::string(bytes.substr(0, bytes.find(kFill)));
    };
    return IpSetupTexts{field(kIpSetupFields[0]), field(kIpSetupFields[1]), field(kIpSetupFields[2]),
                        field(kIpSetupFields[3]), field(kIpSetupFields[4])};
}

std::string buildUpdateCommand(const ExchangeSlots& slots, std::string_view hostIP)
{
    const auto* bytes = reinterpret_cast<const char*>(slots.data());
    // The view has a fixed 17 bytes and does not stop at a zero byte; copyMasked turns zeros into
    // 0xFF, which ends a shorter text for the reader.
    return buildUpdateCommand(slots, hostIP, std::string_view(bytes + MacAddressSlot * kSlotSize, kUpdateMacSize));
}

std::string buildUpdateCommand(const ExchangeSlots& slots, std::string_view hostIP, std::string_view mac)
{
    std::string command(kCommandSize, ' ');
    command.replace(0, kUpdateTag.size(), kUpdateTag);
    const std::string_view selection(reinterpret_cast<const char*>(slots.data()) + UpdateSelectionSlot * kSlotSize,
                                     kSlotSize);
    copyMasked(command, kUpdateSelectionOffset, selection, kSlotSize, true);
    copyMasked(command, kUpdateHostOffset, hostIP, kUpdateHostSize, true);
    // This field alone is refilled with 0xFF, since the reader ends the MAC there; the spaces
    // around it would otherwise count as part of a short MAC. Bytes 127 to 129 stay spaces.
    command.replace(kUpdateMacOffset, kUpdateMacSize, kUpdateMacSize, kFill);
    copyMasked(command, kUpdateMacOffset, mac, kUpdateMacSize, true);
    return command;
}

std::optional<UpdateCommandTexts> parseUpdateCommand(std::string_view command)
{
    if (!isCommand(command, kUpdateTag))
        return std::nullopt;
    const std::string_view host = command.substr(kUpdateHostOffset, kUpdateHostSize);
    const std::size_t hostEnd = host.find_last_not_of(' ');
    const std::string_view mac = command.substr(kUpdateMacOffset, kUpdateMacSize);
    return UpdateCommandTexts{std::string(host.substr(0, hostEnd == std::string_view::npos ? 0 : hostEnd + 1)),
                              std::string(mac.substr(0, mac.find(kFill)))};
}

} // namespace protocol
