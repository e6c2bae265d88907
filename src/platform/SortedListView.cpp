#include "platform/SortedListView.h"

#include "platform/Latin1.h"
#include "protocol/DeviceColumns.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>

#include <algorithm>
#include <set>

namespace platform
{

namespace
{
constexpr int kImageRole = Qt::UserRole + 1;

// A row and the module it was added for.
class ModuleRow final : public QTreeWidgetItem
{
  public:
    explicit ModuleRow(const protocol::DeviceRow& shown) : QTreeWidgetItem(texts(shown), UserType), module(shown) {}
    static QStringList texts(const protocol::DeviceRow& module)
    {
        QStringList shown;
        for (const protocol::DeviceColumn& column : protocol::kDeviceColumns)
            shown << fromWire(module.*column.field);
        return shown;
    }
    const protocol::DeviceRow module;
};

QStringList textsOf(const QTreeWidgetItem* item)
{
    return ModuleRow::texts(SortedListView::module(item));
}

// The default locale's collation, as the system names it ("en_US"; "C" for none of its own).
std::string collationLocaleName()
{
    return QLocale().collation().name().toStdString();
}

} // namespace

SortedListView::SortedListView(QWidget* parent) : QTreeWidget(parent), m_order(collationLocaleName())
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    setColumnCount(static_cast<int>(protocol::kDeviceColumns.size()));
    QStringList captions;
    for (const protocol::DeviceColumn& column : protocol::kDeviceColumns)
        captions << QString::fromLatin1(column.caption);
    setHeaderLabels(captions);
    for (int i = 0; i < columnCount(); ++i) {
        // Every width is also the column's minimum and maximum.
        header()->setSectionResizeMode(i, QHeaderView::Fixed);
        header()->resizeSection(i, protocol::kDeviceColumns[static_cast<std::size_t>(i)].width);
    }
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                announceSelectionChanges(selected, deselected);
            });
    // Rows are found by their texts through an index that follows every insertion and removal.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        for (int row = first; row <= last && !parent.isValid(); ++row)
            m_rowsByTexts.insert(textsOf(topLevelItem(row)), topLevelItem(row));
    });
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                for (int row = first; row <= last && !parent.isValid(); ++row)
                    m_rowsByTexts.remove(textsOf(topLevelItem(row)), topLevelItem(row));
            });
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_rowsByTexts.clear(); });
}

SortedListView::~SortedListView()
{
    // The base classes empty the model after this object's fields are gone: its signals must not reach them.
    model()->disconnect(this);
    selectionModel()->disconnect(this);
}

QTreeWidgetItem* SortedListView::addRow(const protocol::DeviceRow& module, int imageIndex)
{
    const int sortedCount = sortedRowCount();
    auto* item = new ModuleRow(module);
    setImageIndex(item, imageIndex);
    if (module.caption.empty()) {
        addTopLevelItem(item);
    } else if (sortedCount < rowCount()) {
        addTopLevelItem(item);
        sortAll();
    } else {
        // The row goes after every row it does not sort before.
        insertTopLevelItem(upperBound(item, sortedCount), item);
    }
    return item;
}

QTreeWidgetItem* SortedListView::findRow(const protocol::DeviceRow& module) const
{
    return m_rowsByTexts.value(ModuleRow::texts(module), nullptr);
}

const protocol::DeviceRow& SortedListView::module(const QTreeWidgetItem* item)
{
    // Every row is added by addRow.
    return static_cast<const ModuleRow*>(item)->module;
}

bool SortedListView::lessThan(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const
{
    return m_order.less(module(a).caption, module(b).caption);
}

// Rows with an empty ID stay last, although they belong first, until the next
// row with an ID sorts the list: they are out of place behind such a row.
int SortedListView::sortedRowCount() const
{
    int end = rowCount();
    while (end > 0 && module(topLevelItem(end - 1)).caption.empty())
        --end;
    return end == 0 ? rowCount() : end;
}

int SortedListView::upperBound(const QTreeWidgetItem* row, int sortedCount) const
{
    int low = 0;
    int high = sortedCount;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (lessThan(row, topLevelItem(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void SortedListView::sortAll()
{
    const QScopedValueRollback quiet(m_quiet, m_quiet + 1);
    QTreeWidgetItem* current = currentItem();
    const QList<QTreeWidgetItem*> selected = selectedItems();
    QList<QTreeWidgetItem*> rows;
    while (rowCount() > 0)
        rows.append(takeTopLevelItem(0));
    std::stable_sort(rows.begin(), rows.end(),
                     [this](QTreeWidgetItem* a, QTreeWidgetItem* b) { return lessThan(a, b); });
    addTopLevelItems(rows);
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
}

void SortedListView::setImageIndex(QTreeWidgetItem* item, int index)
{
    item->setData(0, kImageRole, index);
    const bool known = m_images && index >= 0 && index < static_cast<int>(m_images->size());
    item->setIcon(0, known ? (*m_images)[static_cast<std::size_t>(index)] : QIcon());
}

int SortedListView::imageIndex(const QTreeWidgetItem* item) const
{
    const QVariant index = item->data(0, kImageRole);
    return index.isValid() ? index.toInt() : -1;
}

QTreeWidgetItem* SortedListView::rowAt(QPoint point) const
{
    return itemAt(point);
}

void SortedListView::removeAllRows()
{
    {
        const QScopedValueRollback quiet(m_quiet, m_quiet + 1);
        clear();
    }
    emit emptied();
}

void SortedListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(point);
    const bool onRow = item && (m_rowSelect || columnAt(point.x()) == 0);
    if (!onRow) {
        // A click beside the rows (or beside the caption, without full-row selection) deselects.
        clearSelection();
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void SortedListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_popupMenu)
        m_popupMenu->exec(event->globalPos());
}

void SortedListView::announceSelectionChanges(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (m_quiet > 0)
        return;
    auto rowsOf = [this](const QItemSelection& selection) {
        std::vector<QTreeWidgetItem*> items;
        std::set<int> seen;
        for (const QModelIndex& index : selection.indexes())
            if (seen.insert(index.row()).second)
                items.push_back(itemFromIndex(index.siblingAtColumn(0)));
        return items;
    };
    for (QTreeWidgetItem* item : rowsOf(deselected))
        emit rowSelectionChanged(item, false);
    for (QTreeWidgetItem* item : rowsOf(selected))
        emit rowSelectionChanged(item, true);
}

} // namespace platform
