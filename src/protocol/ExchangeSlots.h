#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace protocol
{

// The host's scratch texts of the device exchange: eight slots of 20
// bytes. 0 update selection, 1 device ID, 2 IP address, 3 subnet mask,
// 4 gateway, 5 MAC address, 6 copy of the last reply tag field, 7 sixth reply field.
inline constexpr std::size_t kSlotSize = 20;
inline constexpr std::size_t kSlotCount = 8;
using ExchangeSlots = std::array<unsigned char, kSlotSize * kSlotCount>;

enum Slot : int {
    UpdateSelectionSlot = 0,
    DeviceIdSlot = 1,
    IpAddressSlot = 2,
    SubnetMaskSlot = 3,
    GatewaySlot = 4,
    MacAddressSlot = 5,
    ReplyTagSlot = 6,
    SixthFieldSlot = 7,
};

// The text of a slot: its bytes up to the first zero byte. A slot with no zero
// byte runs on into the following slots, up to the end of the 160 bytes, so a
// full 20-character device ID shows with the IP address text after it.
// Slots outside 0..7 give an empty text.
std::string slotText(const ExchangeSlots& slots, int slot);

// A search forgets the last reply: slots 1 to 5 become zero bytes.
void clearReplySlots(ExchangeSlots& slots);

// The update selection as the program starts it: twenty "0" characters.
void resetUpdateSelection(ExchangeSlots& slots);

// Marks the firmware update in the update selection (its fourth character is "1"),
// as every update command carries it.
void selectFirmwareUpdate(ExchangeSlots& slots);

} // namespace protocol
