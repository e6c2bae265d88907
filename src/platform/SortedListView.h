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

// A list in report view of the modules found, a row per reply, whose rows stay in
// ascending order of their caption, in protocol::CaptionOrder of the default
// locale; rows of equal caption keep the order in which they arrived. Each row
// keeps the reply it shows as a value: whoever acts on a row's module reads it
// there, never from cells. It says rowSelectionChanged once for each row whose
// selected state changes (deselections first), and never for focus, caption,
// image or order changes, nor when it is emptied, which it says with emptied.
class SortedListView final : public QTreeWidget
{
    Q_OBJECT

  public:
    struct Column {
        QString caption;
        int width;
    };
    explicit SortedListView(QWidget* parent = nullptr);
    ~SortedListView() override;

    // Fixed columns: every width is also the column's minimum and maximum.
    void setColumns(const std::vector<Column>& columns);
    void setRowImages(const std::vector<QIcon>* images) { m_images = images; }
    void setContextMenu(QMenu* menu) { m_popupMenu = menu; }
    // Full-row selection: a click anywhere in a row selects it, not only on its caption.
    void setFullRowSelect(bool on) { m_rowSelect = on; }
    bool fullRowSelect() const { return m_rowSelect; }

    // Adds a row for a module, showing its device ID as the caption, then its IP
    // address, subnet mask, gateway and MAC address, with this image. A
    // row with a caption goes to its sorted place; one with an empty caption goes
    // last and stays there until the next row with a caption sorts the list.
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
    bool lessThan(const QString& a, const QString& b) const;
    // How many rows from the first are in caption order: all, or all but a run of
    // rows with empty captions added last.
    int sortedRowCount() const;
    // The first of the sorted rows that sorts after the caption.
    int upperBound(const QString& caption, int sortedCount) const;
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
