#pragma once

#include <QCollator>
#include <QIcon>
#include <QTreeWidget>

#include <functional>
#include <vector>

class QMenu;

// A list in report view whose rows stay in ascending order of their caption, with
// the locale's case-sensitive collation (English where the locale has none); rows
// of equal caption keep the order in which they arrived. It raises onRowSelectionChanged
// once for each row whose selected state changes (deselections first), and never
// for focus, caption, image or order changes, nor when it is emptied.
class SortedListView final : public QTreeWidget
{
  public:
    struct Column {
        QString caption;
        int width;
    };
    using RowSelectionHandler = std::function<void(QTreeWidgetItem* row, bool selected)>;

    explicit SortedListView(QWidget* parent = nullptr);

    // Fixed columns: every width is also the column's minimum and maximum.
    void setColumns(const std::vector<Column>& columns);
    void setRowImages(const std::vector<QIcon>* images) { m_images = images; }
    void setContextMenu(QMenu* menu) { m_popupMenu = menu; }
    // Full-row selection: a click anywhere in a row selects it, not only on its caption.
    void setFullRowSelect(bool on) { m_rowSelect = on; }
    bool fullRowSelect() const { return m_rowSelect; }

    // Appends a row with an empty caption after the existing rows.
    QTreeWidgetItem* addRow();
    // Sets a row's caption; a new caption puts the row at its sorted place.
    void setCaption(QTreeWidgetItem* item, const QString& caption);
    // Adds the next sub-item (column 1, 2, ...).
    void addSubItem(QTreeWidgetItem* item, const QString& text);
    QString subItem(const QTreeWidgetItem* item, int index) const;
    void setImageIndex(QTreeWidgetItem* item, int index);
    int imageIndex(const QTreeWidgetItem* item) const;

    int rowCount() const { return topLevelItemCount(); }
    QTreeWidgetItem* row(int index) const { return topLevelItem(index); }
    int indexOfRow(QTreeWidgetItem* item) const { return indexOfTopLevelItem(item); }
    // The row at a point in the list's client coordinates, or null.
    QTreeWidgetItem* rowAt(QPoint point) const;
    void removeAllRows();

    RowSelectionHandler onRowSelectionChanged;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    bool lessThan(const QString& a, const QString& b) const { return m_collator.compare(a, b) < 0; }
    void sortAll();
    void raiseSelectionEvents(const QItemSelection& selected, const QItemSelection& deselected);

    QCollator m_collator;
    const std::vector<QIcon>* m_images = nullptr;
    QMenu* m_popupMenu = nullptr;
    bool m_rowSelect = false;
    bool m_sorted = true; // the rows, the last one left aside, are in caption order
    int m_quiet = 0;      // > 0 while rows are rearranged or removed: no selection events
};
