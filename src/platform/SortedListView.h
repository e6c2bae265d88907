#pragma once

#include "protocol/CaptionOrder.h"
#include "protocol/DiscoveryReply.h"

#include <QIcon>
#include <QMultiHash>
#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <vector>

class QMenu;

namespace platform
{

// A list in report view of the modules found, a row per reply, a column per
// protocol::kDeviceColumns entry (each of fixed width), whose rows stay in
// ascending order of their device ID, in protocol::CaptionOrder of the default
// locale; rows of equal ID keep the order in which they arrived. Each row
// keeps the reply it shows as a value: whoever acts on a row's module reads it
// there, never from cells. It says rowSelectionChanged once for each row whose
// selected state changes (deselections first), and never for focus, caption,
// image or order changes, nor when it is emptied, which it says with emptied.
class SortedListView final : public QTreeWidget
{
    Q_OBJECT

  public:
    explicit SortedListView(QWidget* parent = nullptr);
    ~SortedListView() override;

    void setRowImages(const std::vector<QIcon>* images) { m_images = images; }
    void setContextMenu(QMenu* menu) { m_popupMenu = menu; }
    // Full-row selection: a click anywhere in a row selects it, not only on its caption.
    void setFullRowSelect(bool on) { m_rowSelect = on; }
    bool fullRowSelect() const { return m_rowSelect; }

    // Adds a row for a module, showing its fields in the device columns, with this
    // image. A row with a device ID goes to its sorted place; one with an empty ID
    // goes last and stays there until the next row with an ID sorts the list.
    QTreeWidgetItem* addRow(const protocol::DeviceRow& module, int imageIndex);
    // A row that shows exactly this module, or null.
    QTreeWidgetItem* findRow(const protocol::DeviceRow& module) const;
    // The module a row of this list was added for.
    static const protocol::DeviceRow& module(const QTreeWidgetItem* item);
    void setImageIndex(QTreeWidgetItem* item, int index);
    int imageIndex(const QTreeWidgetItem* item) const;

    int rowCount() const { return topLevelItemCount(); }
    QTreeWidgetItem* row(int index) const { return topLevelItem(index); }
    // The row at a point in the list's client coordinates, or null.
    QTreeWidgetItem* rowAt(QPoint point) const;
    void removeAllRows();

  signals:
    void rowSelectionChanged(QTreeWidgetItem* row, bool selected);
    // removeAllRows has emptied the list.
    void emptied();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    bool lessThan(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const;
    // How many rows from the first are in device ID order: all, or all but a run
    // of rows with empty IDs added last.
    int sortedRowCount() const;
    // The first of the sorted rows that sorts after the row.
    int upperBound(const QTreeWidgetItem* row, int sortedCount) const;
    void sortAll();
    void announceSelectionChanges(const QItemSelection& selected, const QItemSelection& deselected);

    protocol::CaptionOrder m_order;
    const std::vector<QIcon>* m_images = nullptr;
    QMenu* m_popupMenu = nullptr;
    bool m_rowSelect = false;
    int m_quiet = 0; // > 0 while rows are rearranged or removed: no selection events
    QMultiHash<QStringList, QTreeWidgetItem*> m_rowsByTexts; // every row, by the texts it shows
};

} // namespace platform
