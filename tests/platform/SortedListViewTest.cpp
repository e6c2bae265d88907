// Several picks in a module list: the keys and clicks that make them, the
// selection events, and picks that stay on their modules while answers sort in.
#include "platform/SortedListView.h"
#include "GuiTestMain.h"

#include <QTest>

namespace
{

discovery::Answer answer(const std::string& id, int n)
{
    const std::string ip = "10.99.0." + std::to_string(10 + n);
    return {.row = {id, ip, "255.255.255.0", "10.99.0.1", "00-1A-2B-00-00-0" + std::to_string(n)}, .sender = ip};
}

QStringList ids(const std::vector<discovery::Answer>& answers)
{
    QStringList shown;
    for (const discovery::Answer& each : answers)
        shown << QString::fromStdString(each.row.caption);
    return shown;
}

} // namespace

class SortedListViewTest : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<platform::SortedListView> m_list;
    QStringList m_events; // "+ID" or "-ID", one per rowSelectionChanged

    void take(const std::string& id, int n) { m_list->take(answer(id, n), 0); }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(m_list.get(), key, modifiers); }
    // A click on a row's caption.
    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        const QRect rect = m_list->visualItemRect(m_list->row(row));
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, modifiers, {rect.left() + 10, rect.center().y()});
    }
    QStringList events() { return std::exchange(m_events, {}); }

  private slots:
    void init()
    {
        m_list = std::make_unique<platform::SortedListView>();
        m_list->resize(600, 300);
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
        connect(m_list.get(), &platform::SortedListView::rowSelectionChanged, this,
                [this](QTreeWidgetItem* row, bool selected) {
                    m_events << (selected ? "+" : "-") +
                                    QString::fromStdString(platform::SortedListView::module(row).caption);
                });
        for (int n = 1; n <= 5; ++n)
            take("M" + std::to_string(n), n);
        m_events.clear();
    }

    void cleanup() { m_list.reset(); }

    void keysPickSeveralRowsOneEventPerRowChanged()
    {
        m_list->setFocus();
        const QStringList order = ids(m_list->answers().answers());
        m_list->setCurrentItem(m_list->row(0), 0, QItemSelectionModel::NoUpdate);
        key(Qt::Key_Space);
        QCOMPARE(events(), QStringList{"+" + order[0]});
        key(Qt::Key_Down, Qt::ShiftModifier);
        key(Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(ids(m_list->pickedAnswers()), order.mid(0, 3));
        QCOMPARE(events(), QStringList({"+" + order[1], "+" + order[2]}));

        // Ctrl moves the current row without picking; Ctrl+Space toggles it.
        key(Qt::Key_Down, Qt::ControlModifier);
        key(Qt::Key_Down, Qt::ControlModifier);
        key(Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(ids(m_list->pickedAnswers()), QStringList({order[0], order[1], order[2], order[4]}));
        key(Qt::Key_Up, Qt::ControlModifier);
        key(Qt::Key_Up, Qt::ControlModifier);
        key(Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(ids(m_list->pickedAnswers()), QStringList({order[0], order[1], order[4]}));
        QCOMPARE(events(), QStringList({"+" + order[4], "-" + order[2]}));

        key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(ids(m_list->pickedAnswers()), order);
        QCOMPARE(events(), QStringList({"+" + order[2], "+" + order[3]}));

        // A plain click picks its row alone: the others are deselected, each once, first.
        click(3);
        QCOMPARE(ids(m_list->pickedAnswers()), QStringList{order[3]});
        QCOMPARE(events(), QStringList({"-" + order[0], "-" + order[1], "-" + order[2], "-" + order[4]}));
        click(1, Qt::ControlModifier);
        click(4, Qt::ShiftModifier);
        QCOMPARE(ids(m_list->pickedAnswers()), order.mid(1, 4));
    }

    // Picks made, then answers sort in above them, in place and by a whole new
    // sort (an answer with no ID waits last until the next one with an ID): the
    // same modules stay picked, with no event, and Shift+Down goes on from there.
    void picksStayOnTheirModulesWhenAnswersSortIn()
    {
        take("", 9); // last, until the next answer with an ID sorts it first
        m_list->setFocus();
        click(1);
        click(2, Qt::ShiftModifier);
        click(5, Qt::ControlModifier); // the row with no ID
        const QStringList picked = ids(m_list->pickedAnswers());
        QCOMPARE(picked.size(), 3);
        QCOMPARE(picked.last(), QString());
        events();

        take("A0", 7);                                // sorts in first: the whole list is sorted again
        QCOMPARE(m_list->row(0)->text(0), QString()); // the ID-less one moved first
        const QStringList after = ids(m_list->pickedAnswers());
        QCOMPARE(QSet<QString>(after.begin(), after.end()), QSet<QString>(picked.begin(), picked.end()));
        take("M2A", 8); // in place, between the picked M2 and M3
        QCOMPARE(ids(m_list->pickedAnswers()).size(), 3);
        QVERIFY(!ids(m_list->pickedAnswers()).contains("A0") && !ids(m_list->pickedAnswers()).contains("M2A"));
        QCOMPARE(events(), QStringList());

        // The current row is still the one clicked last.
        QCOMPARE(platform::SortedListView::module(m_list->currentItem()).caption, std::string());
    }
};

ZDV_GUI_TEST_MAIN(SortedListViewTest)
#include "SortedListViewTest.moc"
