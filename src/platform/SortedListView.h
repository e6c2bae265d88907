#pragma once

#include "discovery/AnswerList.h"
#include "protocol/DiscoveryReply.h"

#include <QHash>
#include <QIcon>
#include <QTreeWidget>

#include <cstdint>
#include <vector>

class QMenu;

namespace platform
{

// A list in report view of the modules a search found, a row per answer, a column
// per protocol::kDeviceColumns entry (each of fixed width). It is a view of its
// discovery::AnswerList: which answers get a row, their order, the limit and their
// conflicts are the core's rules; a row goes where they place it. Each row keeps
// the answer it shows as a value (with its adapter): whoever acts on a row's
// module reads it there, never from cells. A row whose answer conflicts with
// others, or with its adapter's subnet, shows a warning sign on its image, and its
// tooltip says what is wrong. Several rows can be picked (Ctrl- and Shift-click,
// Ctrl+A, Shift or Ctrl with the arrow keys and Space); a picked row stays picked
// when others sort in around it. It says rowSelectionChanged once for each row
// whose selected state changes (deselections first), and never for focus, caption,
// image or order changes, nor when it is emptied, which it says with emptied.
class SortedListView final : public QTreeWidget
{
    Q_OBJECT

  public:
    explicit SortedListView(QWidget* parent = nullptr);
    ~SortedListView() override;

    void setRowImages(const std::vector<QIcon>* images);
    void setContextMenu(QMenu* menu) { m_popupMenu = menu; }
    // Full-row selection: a click anywhere in a row selects it, not only on its caption.
    void setFullRowSelect(bool on) { m_rowSelect = on; }
    bool fullRowSelect() const { return m_rowSelect; }

    // Lists an answer by the list's rules: a module not listed yet gets a row, with
    // this image, where they place it; the rows whose conflicts it changed show them.
    discovery::AnswerList::Taken take(discovery::Answer answer, int imageIndex);
    // The answers the rows show, in their order.
    const discovery::AnswerList& answers() const { return m_answers; }
    // The answers of the picked rows, in the list's order.
    std::vector<discovery::Answer> pickedAnswers() const;
    // The answer a row of this list shows, and its module's texts.
    static const discovery::Answer& answer(const QTreeWidgetItem* item);
    static const protocol::DeviceRow& module(const QTreeWidgetItem* item) { return answer(item).row; }
    // What a row's tooltip says: the adapter it answered on, and each of its conflicts with what helps.
    QString toolTip(const discovery::Answer& answer) const;
    void setImageIndex(QTreeWidgetItem* item, int index);
    int imageIndex(const QTreeWidgetItem* item) const;

    int rowCount() const { return topLevelItemCount(); }
    QTreeWidgetItem* row(int index) const { return topLevelItem(index); }
    // The row at a point in the list's client coordinates, or null.
    QTreeWidgetItem* rowAt(QPoint point) const;
    // While its context menu is open: the picked row it was opened on (the row
    // under the pointer, or the current row when opened by keyboard); else null.
    QTreeWidgetItem* menuRow() const { return m_menuRow; }
    // Empties the list and its answers.
    void removeAllRows();

  signals:
    void rowSelectionChanged(QTreeWidgetItem* row, bool selected);
    // removeAllRows has emptied the list.
    void emptied();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Shift+F10 opens the context menu, as the Menu key does.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // Lays every row out again in the order of the answers, keeping the selection.
    void relayAll();
    void showConflictsOf(std::uint64_t serial);
    void announceSelectionChanges(const QItemSelection& selected, const QItemSelection& deselected);

    discovery::AnswerList m_answers;
    QHash<std::uint64_t, QTreeWidgetItem*> m_rowsBySerial;
    const std::vector<QIcon>* m_images = nullptr;
    std::vector<QIcon> m_warnedImages; // the row images with the warning sign, as m_images
    QMenu* m_popupMenu = nullptr;
    QTreeWidgetItem* m_menuRow = nullptr;
    bool m_rowSelect = false;
    int m_quiet = 0; // > 0 while rows are rearranged or removed: no selection events
};

} // namespace platform
