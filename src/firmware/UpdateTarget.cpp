#include "firmware/UpdateTarget.h"

#include "platform/SortedListView.h"

namespace firmware
{

std::optional<discovery::Answer> updateTarget(const platform::SortedListView& updateList)
{
    const QList<QTreeWidgetItem*> selected = updateList.selectedItems();
    if (!selected.isEmpty())
        return platform::SortedListView::answer(selected.first());
    if (updateList.rowCount() == 1)
        return platform::SortedListView::answer(updateList.row(0));
    return std::nullopt;
}

} // namespace firmware
