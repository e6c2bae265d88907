#include "firmware/UpdateTarget.h"

#include "platform/Latin1.h"
#include "platform/SortedListView.h"

namespace firmware
{

namespace
{
// The list's columns after the caption (the device ID).
constexpr int kIpColumn = 0;
constexpr int kMacColumn = 3;

UpdateTarget fromRow(const platform::SortedListView& list, const QTreeWidgetItem* row)
{
    return {platform::toWire(row->text(0)), platform::toWire(list.subItem(row, kIpColumn)),
            platform::toWire(list.subItem(row, kMacColumn))};
}

UpdateTarget lastReply(const protocol::ExchangeSlots& exchange)
{
    const auto* bytes = reinterpret_cast<const char*>(exchange.data());
    return {protocol::slotText(exchange, protocol::DeviceIdSlot), protocol::slotText(exchange, protocol::IpAddressSlot),
            std::string(bytes + protocol::MacAddressSlot * protocol::kSlotSize, protocol::kSlotSize)};
}
} // namespace

std::optional<UpdateTarget> UpdateTarget::choose(const platform::SortedListView& updateList,
                                                 const protocol::ExchangeSlots& exchange)
{
    const QList<QTreeWidgetItem*> selected = updateList.selectedItems();
    if (!selected.isEmpty())
        return fromRow(updateList, selected.first());
    if (updateList.rowCount() == 1)
        return fromRow(updateList, updateList.row(0));
    if (updateList.rowCount() == 0)
        return lastReply(exchange);
    return std::nullopt;
}

} // namespace firmware
