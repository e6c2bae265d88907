#include "firmware/StateColumn.h"

#include "platform/Latin1.h"
#include "platform/SortedListView.h"
#include "protocol/DeviceColumns.h"
#include "protocol/ShownText.h"
#include "update/ModuleGlance.h"

#include <QHeaderView>

#include <algorithm>

namespace firmware
{

namespace
{
// The columns a run leaves out to make room for the state.
constexpr std::array kLeftOut = {&protocol::DeviceRow::mask, &protocol::DeviceRow::gateway};

int columnOf(std::string protocol::DeviceRow::*field)
{
    return static_cast<int>(&protocol::deviceColumn(field) - protocol::kDeviceColumns.data());
}
} // namespace

int StateColumn::column() const
{
    return static_cast<int>(protocol::kDeviceColumns.size());
}

void StateColumn::show(const std::vector<std::uint64_t>& serials)
{
    m_moduleOf.clear();
    for (std::size_t i = 0; i < serials.size(); ++i)
        m_moduleOf.insert(serials[i], static_cast<int>(i));
    if (m_shown)
        return;
    m_shown = true;
    // The run's modules are taken: the rows stay readable, in the list's own colours, and cannot be picked.
    m_selectionMode = m_list.selectionMode();
    m_list.clearSelection();
    m_list.setSelectionMode(QAbstractItemView::NoSelection);
    for (const auto field : kLeftOut)
        m_list.setColumnHidden(columnOf(field), true);
    m_list.setColumnCount(column() + 1);
    m_list.headerItem()->setText(column(), QStringLiteral("State"));
    fitWidth();
}

// The width the other columns leave in the list, so that nothing scrolls sideways.
void StateColumn::fitWidth()
{
    int others = 0;
    for (int i = 0; i < column(); ++i)
        others += m_list.isColumnHidden(i) ? 0 : m_list.header()->sectionSize(i);
    m_list.header()->setSectionResizeMode(column(), QHeaderView::Fixed);
    m_list.header()->resizeSection(column(), std::max(kNarrowest, m_list.viewport()->width() - others));
}

void StateColumn::refresh(const update::UpdateRun& run, update::Clock::time_point now)
{
    if (!m_shown)
        return;
    fitWidth(); // the rows may have brought a vertical scroll bar
    const std::vector<update::ModuleRun>& modules = run.modules();
    for (int i = 0; i < m_list.rowCount(); ++i) {
        QTreeWidgetItem* row = m_list.row(i);
        const int module = m_moduleOf.value(platform::SortedListView::answer(row).serial, -1);
        if (module < 0 || module >= static_cast<int>(modules.size()))
            continue;
        const std::string text =
            update::glanceText(update::glance(run, modules[static_cast<std::size_t>(module)], now));
        const QString shown = platform::fromWire(protocol::shownText(text));
        if (row->text(column()) != shown)
            row->setText(column(), shown);
    }
}

void StateColumn::hide()
{
    if (!m_shown)
        return;
    m_shown = false;
    m_list.setSelectionMode(m_selectionMode);
    m_list.setColumnCount(column());
    for (const auto field : kLeftOut)
        m_list.setColumnHidden(columnOf(field), false);
    m_moduleOf.clear();
}

} // namespace firmware
