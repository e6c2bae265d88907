/*
 * Shows discovery answers as rows that mirror m_answers in the same order. A new answer goes to
 * that list first, and the widget changes only when the list reports it as listed: either one row
 * is inserted at its place or all rows are laid out again. m_rowsBySerial leads from an answer's
 * serial to its row, and each row carries its own copy of the answer, whose conflicts are
 * refreshed when the list names its serial. Selection changes reach listeners through one handler,
 * which m_quiet silences while rows are moved or cleared.
 */
#include "platform/SortedListView.h"

#include "platform/DiscoveryLog.h"
#include "platform/Latin1.h"
#include "platform/Pictures.h"
#include "protocol/DeviceColumns.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>

#include <set>

namespace platform
{

namespace
{
// Holds a row's image index on column 0. The icon alone cannot give the index back, and it is
// needed to choose between the plain and the warned image when conflicts change.
constexpr int kImageRole = Qt::UserRole + 1;

// A row and the answer it was listed for. Its tooltip is made only when asked for:
// a flood of answers costs no text.
class ModuleRow final : public QTreeWidgetItem
{
  public:
    explicit ModuleRow(const discovery::Answer& shown) : QTreeWidgetItem(texts(shown.row), UserType), answer(shown) {}
    static QStringList texts(const protocol::DeviceRow& module)
    {
        QStringList shown;
        for (const protocol::DeviceColumn& column : protocol::kDeviceColumns)
            shown << fromWire(module.*column.field);
        return shown;
    }
    // The tooltip is built at each request, so it follows the current conflicts. A row that is in
    // no list has no treeWidget and gives an empty value.
    QVariant data(int column, int role) const override
    {
        if (role != Qt::ToolTipRole)
            return QTreeWidgetItem::data(column, role);
        const auto* list = static_cast<const SortedListView*>(treeWidget());
        return list ? QVariant(list->toolTip(answer)) : QVariant();
    }
    discovery::Answer answer; // its conflicts follow the list's
};

ModuleRow* moduleRow(QTreeWidgetItem* item)
{
    // Every row is added by take.
    return static_cast<ModuleRow*>(item);
}

} // namespace

SortedListView::SortedListView(QWidget* parent) : QTreeWidget(parent), m_answers(logDiscovery)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(16, 16));
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    // The columns must exist before the loop below can fix their widths.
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
}

SortedListView::~SortedListView()
{
    // The base classes empty the model after this object's fields are gone: its signals must not reach them.
    selectionModel()->disconnect(this);
}

// Only the pointer is kept, so the vector must outlive its use here; null takes the images away.
// The warned copies share its indexes and are made once, at this call. Rows already listed keep
// their icons until their image is set again.
void SortedListView::setRowImages(const std::vector<QIcon>* images)
{
    m_images = images;
    m_warnedImages.clear();
    if (images)
        for (const QIcon& image : *images)
            m_warnedImages.push_back(pictures::withWarning(image));
}

discovery::AnswerList::Taken SortedListView::take(discovery::Answer answer, int imageIndex)
{
    discovery::AnswerList::Taken taken = m_answers.take(std::move(answer));
    // Any other outcome leaves the rows as they are; the caller learns it from the returned value.
    if (taken.outcome != discovery::AnswerList::Taken::Outcome::Listed)
        return taken;
    const discovery::Answer& listed = m_answers.answers()[taken.place];
    auto* item = new ModuleRow(listed);
    // The row must be in the map before relayAll and showConflictsOf run, since both look rows up
    // by serial.
    m_rowsBySerial.insert(listed.serial, item);
    setImageIndex(item, imageIndex);
    // After a re-sort the other rows may be out of order too. Where the new row is added does not
    // matter then, because relayAll rebuilds the order from m_answers. Otherwise the place in the
    // list is also the row number: place 2 becomes the third row.
    if (taken.resorted) {
        addTopLevelItem(item);
        relayAll();
    } else {
        insertTopLevelItem(static_cast<int>(taken.place), item);
    }
    for (const std::uint64_t serial : taken.remarked)
        showConflictsOf(serial);
    return taken;
}

// Copies the list's current conflicts into the row and sets the same image index again, which adds
// or removes the warning sign. A serial without an answer or a row is ignored.
void SortedListView::showConflictsOf(std::uint64_t serial)
{
    const discovery::Answer* listed = m_answers.find(serial);
    QTreeWidgetItem* item = m_rowsBySerial.value(serial, nullptr);
    if (!listed || !item)
        return;
    moduleRow(item)->answer.conflicts = listed->conflicts;
    setImageIndex(item, imageIndex(item));
}

// The cast is unchecked, so the item must be a row made by take. The reference is valid only as
// long as that row exists.
const discovery::Answer& SortedListView::answer(const QTreeWidgetItem* item)
{
    return static_cast<const ModuleRow*>(item)->answer;
}

// Returns copies in row order, not in the order of selection, so they stay usable after the rows
// are gone.
std::vector<discovery::Answer> SortedListView::pickedAnswers() const
{
    std::vector<discovery::Answer> picked;
    for (int i = 0; i < rowCount(); ++i)
        if (QTreeWidgetItem* item = row(i); item->isSelected())
            picked.push_back(answer(item));
    return picked;
}

QString SortedListView::toolTip(const discovery::Answer& answer) const
{
    QStringList lines;
    const discovery::SearchAdapter& adapter = answer.adapter;
    const QString address = QString::fromStdString(adapter.hostAddress);
    // Both values go into a single arg call, so a "%2" inside an adapter name is not taken for a
    // placeholder. With neither name nor address this line is left out.
    if (!adapter.name.empty())
        lines << QStringLiteral("Answered on %1 (%2)").arg(QString::fromStdString(adapter.name), address);
    else if (!adapter.hostAddress.empty())
        lines << QStringLiteral("Answered on %1").arg(address);
    for (const std::string& advice : m_answers.conflictAdvice(answer))
        lines << QString::fromStdString(advice);
    return lines.join(QLatin1Char('\n'));
}

// Rebuilds the row order from m_answers with the same item objects. Taking rows out loses the
// selection and the current row, so both are noted first and restored at the end; listeners hear
// nothing, because the same rows end up selected.
void SortedListView::relayAll()
{
    const QScopedValueRollback quiet(m_quiet, m_quiet + 1);
    QTreeWidgetItem* current = currentItem();
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // takeTopLevelItem releases an item without deleting it, so the pointers noted above and those
    // in m_rowsBySerial stay valid.
    while (rowCount() > 0)
        takeTopLevelItem(rowCount() - 1);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(m_answers.size()));
    for (const discovery::Answer& listed : m_answers.answers())
        rows.append(m_rowsBySerial.value(listed.serial));
    addTopLevelItems(rows);
    // NoUpdate moves only the keyboard position; the default would also change the selection.
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
}

void SortedListView::setImageIndex(QTreeWidgetItem* item, int index)
{
    item->setData(0, kImageRole, index);
    // With five images, index 4 is known, while -1 and 5 are not and clear the icon.
    const bool known = m_images && index >= 0 && index < static_cast<int>(m_images->size());
    const bool warned = answer(item).conflicts.any();
    item->setIcon(0, known ? (warned ? m_warnedImages : *m_images)[static_cast<std::size_t>(index)] : QIcon());
}

// Gives -1 for a row whose image was never set, which setImageIndex treats as no image.
int SortedListView::imageIndex(const QTreeWidgetItem* item) const
{
    const QVariant index = item->data(0, kImageRole);
    return index.isValid() ? index.toInt() : -1;
}

QTreeWidgetItem* SortedListView::rowAt(QPoint point) const
{
    return itemAt(point);
}

// Deleting the rows sends no rowSelectionChanged. The emptied signal comes last, when widget, list
// and map are all clear; row pointers held by listeners are invalid by then.
void SortedListView::removeAllRows()
{
    {
        const QScopedValueRollback quiet(m_quiet, m_quiet + 1);
        clear();
    }
    m_answers.clear();
    m_rowsBySerial.clear();
    emit emptied();
}

void SortedListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(point);
    // Without m_rowSelect only the first column counts as the row, so a press on another column
    // deselects as well.
    const bool onRow = item && (m_rowSelect || columnAt(point.x()) == 0);
    if (!onRow) {
        // A click beside the rows (or beside the caption, without full-row selection) deselects.
        clearSelection();
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void SortedListView::keyPressEvent(QKeyEvent* event)
{
    // The modifiers must be exactly Shift. The empty position passed on is never read, as the
    // keyboard path works out its own.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos(), event->modifiers());
        contextMenuEvent(&menuEvent);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void SortedListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_popupMenu)
        return;
    const bool byKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    QTreeWidgetItem* row = byKeyboard ? currentItem() : itemAt(event->pos());
    QPoint where = event->globalPos();
    if (byKeyboard) // the menu opens at the row the keys are on, wherever the pointer is
        where = viewport()->mapToGlobal(row ? visualItemRect(row).center() : QPoint(0, 0));
    // m_menuRow is set only while the menu is open: exec blocks until it closes, then the old
    // value returns. It is null when the row is not selected, for example after a press beside its
    // caption.
    const QScopedValueRollback onRow(m_menuRow, row && row->isSelected() ? row : nullptr);
    m_popupMenu->exec(where);
}

void SortedListView::announceSelectionChanges(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (m_quiet > 0)
        return;
    // A selected row yields an index for each of its columns; the set keeps one per row. Row
    // numbers suffice as keys because all rows are top-level.
    auto rowsOf = [this](const QItemSelection& selection) {
        std::vector<QTreeWidgetItem*> items;
        std::set<int> seen;
        for (const QModelIndex& index : selection.indexes())
            if (seen.insert(index.row()).second)
                items.push_back(itemFromIndex(index.siblingAtColumn(0)));
        return items;
    };
    // Deselected rows are announced first: moving the selection from row 2 to row 5 sends row 2
    // with false, then row 5 with true.
    for (QTreeWidgetItem* item : rowsOf(deselected))
        emit rowSelectionChanged(item, false);
    for (QTreeWidgetItem* item : rowsOf(selected))
        emit rowSelectionChanged(item, true);
}

} // namespace platform
