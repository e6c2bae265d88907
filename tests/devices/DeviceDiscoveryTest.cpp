#include "DeviceDiscovery.h"
#include "DiscoveryReply.h"
#include "GuiTestMain.h"
#include "Latin1.h"
#include "SortedListView.h"

#include "LogView.h"
#include <QScopeGuard>

#include <algorithm>
#include <memory>

namespace
{

std::string replyFor(const std::string& id, const std::string& ip = "192.168.0.20")
{
    return protocol::buildDiscoveryReply({id, ip, "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55", ""});
}

QStringList rowTexts(SortedListView* list, int row)
{
    QTreeWidgetItem* item = list->row(row);
    QStringList texts;
    for (int column = 0; column < 5; ++column)
        texts << item->text(column);
    return texts;
}

QStringList captions(SortedListView* list)
{
    QStringList result;
    for (int i = 0; i < list->rowCount(); ++i)
        result << list->row(i)->text(0);
    return result;
}

// Discovery with the controls it fills, and no window around them.
struct DiscoveryViews {
    QWidget page; // owns the controls
    SortedListView* deviceList = new SortedListView(&page);
    SortedListView* updateList = new SortedListView(&page);
    LogView* replyLog = new LogView(LogView::kDefaultCharacterLimit, &page);
    protocol::ModuleLink link;
    DeviceDiscovery discovery{{deviceList, updateList, replyLog}, link, &InlineHandOver::instance()};
};

} // namespace

class DeviceDiscoveryTest : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<DiscoveryViews> m_views;

    DiscoveryViews& views() { return *m_views; }

    void deliver(const std::string& datagram)
    {
        MemoryStream data(datagram);
        views().discovery.onReply(data);
    }

  private slots:
    void init() { m_views = std::make_unique<DiscoveryViews>(); }
    void cleanup() { m_views.reset(); }

    void aReplyBecomesARowInBothLists()
    {
        deliver(replyFor("A1"));
        for (SortedListView* list : {views().deviceList, views().updateList}) {
            QCOMPARE(list->rowCount(), 1);
            QCOMPARE(rowTexts(list, 0),
                     QStringList({"A1", "192.168.0.20", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55"}));
            QCOMPARE(list->imageIndex(list->row(0)), 4);
            QVERIFY(list->fullRowSelect());
        }
        QCOMPARE(views().replyLog->toPlainText(), fromWire(protocol::replyText(replyFor("A1"))).replace("\r\n", "\n"));
        deliver(replyFor("A1"));
        QCOMPARE(views().deviceList->rowCount(), 2); // no de-duplication
    }

    void rowsAreSortedByDeviceId_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << "en_US.UTF-8";
        QTest::newRow("C.UTF-8, no collation of its own") << "C.UTF-8";
        QTest::newRow("POSIX") << "POSIX";
    }

    void rowsAreSortedByDeviceId()
    {
        // The lists take the locale's collation when they are made: make them anew in it.
        QFETCH(QString, locale);
        const QLocale suiteLocale;
        const auto restore = qScopeGuard([&] { QLocale::setDefault(suiteLocale); });
        QLocale::setDefault(QLocale(locale));
        m_views = std::make_unique<DiscoveryViews>();

        deliver(replyFor("B2"));
        deliver(replyFor("A7"));
        QCOMPARE(captions(views().deviceList), QStringList({"A7", "B2"}));
        QCOMPARE(captions(views().updateList), QStringList({"A7", "B2"}));

        deliver(replyFor("")); // an empty ID stays last until the next sort
        QCOMPARE(captions(views().deviceList), QStringList({"A7", "B2", ""}));
        deliver(replyFor("a3"));
        QCOMPARE(captions(views().deviceList), QStringList({"", "a3", "A7", "B2"}));

        deliver(replyFor("A7", "10.0.0.2")); // equal captions keep the order they came in
        deliver(replyFor("A0"));
        QCOMPARE(captions(views().deviceList), QStringList({"", "A0", "a3", "A7", "A7", "B2"}));
        QCOMPARE(views().deviceList->subItem(views().deviceList->row(4), 0), QStringLiteral("10.0.0.2"));
    }

    void aFullDeviceIdRunsOnIntoTheAddress()
    {
        std::string reply = replyFor("");
        reply.replace(0, 20, "ABCDEFGHIJKLMNOPQRST");
        reply.replace(20, 10, "10.0.0.5\r\n");
        deliver(reply);
        QCOMPARE(rowTexts(views().deviceList, 0).mid(0, 2), QStringList({"ABCDEFGHIJKLMNOPQRST10.0.0.5", "10.0.0.5"}));
    }

    void otherDatagramsAreOnlyLogged()
    {
        deliver("zemta_02:");
        std::string zeroEarly = replyFor("A1");
        zeroEarly[100] = '\0';
        deliver(zeroEarly);
        QCOMPARE(views().deviceList->rowCount(), 0);
        QVERIFY(views().replyLog->toPlainText().startsWith("zemta_02:\nA1\n"));
        QVERIFY(std::all_of(views().link.exchangeSlots.begin() + 20, views().link.exchangeSlots.begin() + 120,
                            [](unsigned char b) { return b == 0; }));
    }
};

ZDV_GUI_TEST_MAIN(DeviceDiscoveryTest)
#include "DeviceDiscoveryTest.moc"
