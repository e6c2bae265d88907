#pragma once

#include "update/UpdateRun.h"

#include <QAbstractItemView>
#include <QHash>

#include <cstdint>

namespace platform
{
class SortedListView;
} // namespace platform

namespace firmware
{

// Each module's state at a glance in the update list while a run of several
// modules goes on: a "State" column (update::glanceText, cleaned) in place of the
// subnet mask and the gateway, which the run does not need, so that every column
// fits the window's width without sideways scrolling. The state column takes
// the width the others leave; a text too long for it is cut with "…". While it
// shows, the list stays enabled, so that the states read in its own colours, but
// takes no picks.
class StateColumn
{
  public:
    explicit StateColumn(platform::SortedListView& list) : m_list(list) {}

    // Adds the column for the run's modules, the list's picked rows in the run's order.
    void show(const std::vector<std::uint64_t>& serials);
    // Each row's state as the run has it now; a cell is set only when its text changes.
    void refresh(const update::UpdateRun& run, update::Clock::time_point now);
    // The list's own columns again.
    void hide();
    bool shown() const { return m_shown; }
    // The column's place while it is shown.
    int column() const;

  private:
    static constexpr int kNarrowest = 120;
    void fitWidth();

    platform::SortedListView& m_list;
    QHash<std::uint64_t, int> m_moduleOf; // a row's answer serial: its module's place in the run
    bool m_shown = false;
    QAbstractItemView::SelectionMode m_selectionMode = QAbstractItemView::ExtendedSelection;
};

} // namespace firmware
