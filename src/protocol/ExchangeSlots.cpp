/*
 * Finds a slot by its byte offset, slot number times 20, in one flat array, so slot 3 starts at
 * byte 60.
 */
#include "ExchangeSlots.h"

#include <algorithm>

namespace protocol
{

std::string slotText(const ExchangeSlots& slots, int slot)
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= kSlotCount)
        return {};
    const auto begin = slots.begin() + static_cast<std::ptrdiff_t>(slot * kSlotSize);
    const auto end = std::find(begin, slots.end(), static_cast<unsigned char>(0));
    return std::string(begin, end);
}

void clearReplySlots(ExchangeSlots& slots)
{
    // The end is exclusive: bytes 20 to 119 become zero, while the update selection before them
    // and the reply tag after them stay.
    std::fill(slots.begin() + DeviceIdSlot * kSlotSize, slots.begin() + ReplyTagSlot * kSlotSize, 0);
}

void resetUpdateSelection(ExchangeSlots& slots)
{
    std::fill_n(slots.begin(), kSlotSize, static_cast<unsigned char>('0'));
}

void selectFirmwareUpdate(ExchangeSlots& slots)
{
    slots[UpdateSelectionSlot * kSlotSize + 3] = '1';
}

} // namespace protocol
