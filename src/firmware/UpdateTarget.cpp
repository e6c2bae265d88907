#include "firmware/UpdateTarget.h"

#include "platform/SortedListView.h"

namespace firmware
{

std::optional<protocol::DeviceRow> updateTarget(const platform::SortedListView& updateList)
{
    const QList<QTreeWidgetItem*> selected = updateList.selectedItems();
    if (!selected.isEmpty())
        return platform::SortedListView::module(selected.first());
    if (updateList.rowCount() == 1)
        return platform::SortedListView::module(updateList.row(0));
    return std::nullopt;
}

} // namespace firmware
