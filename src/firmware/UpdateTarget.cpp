/*
 * Takes the list's own picks, and falls back on row 0 only when nothing is picked and it is the
 * sole row.
 */
#include "firmware/UpdateTarget.h"

#include "platform/SortedListView.h"

namespace firmware
{

std::vector<discovery::Answer> updateTargets(const platform::SortedListView& updateList)
{
    std::vector<discovery::Answer> picked = updateList.pickedAnswers();
    if (picked.empty() && updateList.rowCount() == 1)
        picked.push_back(platform::SortedListView::answer(updateList.row(0)));
    return picked;
}

} // namespace firmware
