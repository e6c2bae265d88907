#pragma once

#include <QCollator>
#include <QIcon>
#include <QTreeWidget>

#include <functional>
#include <vector>

class QMenu;

// A list in report view whose rows stay in ascending order of their caption, with
// the locale's case-sensitive collation (English where the locale has none); rows
// of equal caption keep the order in which they arrived. It raises OnSelectItem
// once for each row whose selected state changes (deselections first), and never
// for focus, caption, image or order changes, nor when it is emptied.
class TListView final : public QTreeWidget {
public:
    struct Column {
        QString caption;
        int width;
    };
    using TLVSelectItemEvent = std::function<void(TListView* Sender, QTreeWidgetItem* Item, bool Selected)>;

    explicit TListView(QWidget* parent = nullptr);

    // Fixed columns: every width is also the column's minimum and maximum.
    void SetColumns(const std::vector<Column>& columns);
    void SetSmallImages(const std::vector<QIcon>* images) { m_images = images; }
    void SetPopupMenu(QMenu* menu) { m_popupMenu = menu; }
    // Full-row selection: a click anywhere in a row selects it, not only on its caption.
    void SetRowSelect(bool on) { m_rowSelect = on; }
    bool RowSelect() const { return m_rowSelect; }

    // Appends a row with an empty caption after the existing rows.
    QTreeWidgetItem* AddItem();
    // Sets a row's caption; a new caption puts the row at its sorted place.
    void SetCaption(QTreeWidgetItem* item, const QString& caption);
    // Adds the next sub-item (column 1, 2, ...).
    void AddSubItem(QTreeWidgetItem* item, const QString& text);
    QString SubItem(const QTreeWidgetItem* item, int index) const;
    void SetImageIndex(QTreeWidgetItem* item, int index);
    int ImageIndex(const QTreeWidgetItem* item) const;

    int Count() const { return topLevelItemCount(); }
    QTreeWidgetItem* Item(int index) const { return topLevelItem(index); }
    int IndexOf(QTreeWidgetItem* item) const { return indexOfTopLevelItem(item); }
    // The row at a point in the list's client coordinates, or null.
    QTreeWidgetItem* GetItemAt(QPoint point) const;
    void Clear();

    TLVSelectItemEvent OnSelectItem;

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
    bool m_sorted = true;     // the rows, the last one left aside, are in caption order
    int m_quiet = 0;          // > 0 while rows are rearranged or removed: no selection events
};
