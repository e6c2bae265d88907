/*
 * Feeds discovery replies straight into DeviceDiscovery, with no socket, and checks what reaches
 * the two device lists and the log. Each test starts from a fresh set of controls; deliver passes
 * in a datagram with its sender's address, and the helpers read rows, captions and log lines back
 * as text. The tests cover which replies get a row of their own, the marks on shared addresses,
 * the sort order, datagrams that are no reply, and the limit on rows.
 */
#include "devices/DeviceDiscovery.h"
#include "GuiTestMain.h"
#include "platform/Latin1.h"
#include "platform/LogView.h"
#include "platform/Pictures.h"
#include "platform/SortedListView.h"
#include "protocol/DiscoveryReply.h"
#include "protocol/ShownText.h"
#include "transport/UiHandOver.h"

#include <QLabel>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <memory>

namespace
{

// The sixth field is left empty. The address in the reply is separate from the sender's address
// that deliver passes, so the two can be varied on their own.
std::string replyFor(const std::string& id, const std::string& ip = "192.168.0.20",
                     const std::string& mac = "00-11-22-33-44-55")
{
    return protocol::buildDiscoveryReply({id, ip, "255.255.255.0", "192.168.0.1", mac, ""});
}

QStringList logLines(platform::LogView* log)
{
    return log->toPlainText().split(QLatin1Char('\n'));
}

QStringList rowTexts(platform::SortedListView* list, int row)
{
    QTreeWidgetItem* item = list->row(row);
    QStringList texts;
    for (int column = 0; column < list->columnCount(); ++column)
        texts << item->text(column);
    return texts;
}

QStringList captions(platform::SortedListView* list)
{
    QStringList result;
    for (int i = 0; i < list->rowCount(); ++i)
        result << platform::fromWire(platform::SortedListView::module(list->row(i)).caption);
    return result;
}

// Discovery with the controls it fills, and no window around them.
struct DiscoveryViews {
    // Members are destroyed in reverse order: discovery goes first, while the link and the
    // controls it was given still exist, and page deletes the controls last.
    QWidget page; // owns the controls
    platform::SortedListView* deviceList = new platform::SortedListView(&page);
    platform::SortedListView* updateList = new platform::SortedListView(&page);
    platform::LogView* replyLog = new platform::LogView(platform::LogView::kDefaultCharacterLimit, &page);
    QLabel* adapterNotice = new QLabel(&page);
    protocol::ModuleLink link;
    devices::DeviceDiscovery discovery{
        {deviceList, updateList, replyLog, adapterNotice}, link, &transport::InlineHandOver::instance()};
};

} // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each one, and again
// for each row of a _data slot.
class DeviceDiscoveryTest : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<DiscoveryViews> m_views;
    // The lists are handed a pointer to this vector, so it has to outlive them; cleanup deletes
    // them after each test.
    const std::vector<QIcon> m_images = platform::pictures::rowImages();

    DiscoveryViews& views() { return *m_views; }

    void deliver(const std::string& datagram, const std::string& sender = "10.0.0.50")
    {
        views().discovery.takeInReply(datagram, sender);
    }

  private slots:
    void init()
    {
        m_views = std::make_unique<DiscoveryViews>();
        for (platform::SortedListView* list : {views().deviceList, views().updateList})
            list->setRowImages(&m_images);
    }
    void cleanup() { m_views.reset(); }

    void aReplyBecomesARowInBothLists()
    {
        deliver(replyFor("A1"));
        for (platform::SortedListView* list : {views().deviceList, views().updateList}) {
            QCOMPARE(list->rowCount(), 1);
            QCOMPARE(rowTexts(list, 0),
                     QStringList({"A1", "192.168.0.20", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55"}));
            QCOMPARE(list->imageIndex(list->row(0)), 4);
            QVERIFY(list->fullRowSelect());
        }
        // One line per datagram, its line ends shown as "?".
        const QString line = platform::fromWire(protocol::shownText(protocol::replyText(replyFor("A1"))));
        QVERIFY(line.startsWith(QStringLiteral("A1??")));
        QCOMPARE(line.size(), 140);
        QCOMPARE(logLines(views().replyLog), QStringList({line}));
    }

    void anIdenticalReplyKeepsItsRowAndADifferentOneGetsItsOwn_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("sender"); // of the second; the others come from 10.0.0.50
        QTest::addColumn<int>("rows");
        // Callers may give five fields; resize adds the sixth as an empty string.
        auto reply = [](std::vector<std::string> fields) {
            fields.resize(6);
            return QByteArray::fromStdString(
                protocol::buildDiscoveryReply({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]}));
        };
        const std::vector<std::string> first = {"A1", "10.0.0.1", "255.0.0.0", "10.0.0.254", "00-11-22-33-44-55"};
        const QString same = "10.0.0.50";
        // What makes a reply new is the sender or one of the first five fields; the sixth does not
        // count. The rows column counts only the first A1 reply and the second one.
        QTest::newRow("the same reply again") << reply(first) << same << 1;
        QTest::newRow("the same reply from another module") << reply(first) << "10.0.0.51" << 2;
        QTest::newRow("only the sixth field differs")
            << reply({"A1", "10.0.0.1", "255.0.0.0", "10.0.0.254", "00-11-22-33-44-55", "other"}) << same << 1;
        for (std::size_t field = 0; field < first.size(); ++field) {
            std::vector<std::string> differing = first;
            differing[field] += "0";
            QTest::newRow(("field " + std::to_string(field + 1) + " differs").c_str()) << reply(differing) << same << 2;
        }
        QTest::newRow("case differs") << reply({"a1", "10.0.0.1", "255.0.0.0", "10.0.0.254", "00-11-22-33-44-55"})
                                      << same << 2;
    }

    void anIdenticalReplyKeepsItsRowAndADifferentOneGetsItsOwn()
    {
        QFETCH(QByteArray, second);
        QFETCH(QString, sender);
        QFETCH(int, rows);
        // B9 and C9 come before and after A1, so the repeat is not simply the latest reply. They
        // share an IP address with each other and a MAC address with A1, yet keep their own rows.
        deliver(replyFor("B9", "10.0.0.9"));
        deliver(protocol::buildDiscoveryReply({"A1", "10.0.0.1", "255.0.0.0", "10.0.0.254", "00-11-22-33-44-55", ""}));
        deliver(replyFor("C9", "10.0.0.9"));
        deliver(second.toStdString(), sender.toStdString());
        // B9 and C9 add two: the same reply again gives 1 + 2 = 3 rows, a differing one 2 + 2 = 4.
        QCOMPARE(views().deviceList->rowCount(), rows + 2);
        QCOMPARE(views().updateList->rowCount(), rows + 2);
        QCOMPARE(logLines(views().replyLog).size(), 4); // every reply is logged
        QVERIFY(std::all_of(views().link.exchangeSlots.begin(), views().link.exchangeSlots.end(),
                            [](unsigned char b) { return b == 0; })); // the search reads into slots of its own
    }

    // Answers that share an address are listed and marked, never hidden: the first
    // one is marked once the second comes, and each row's tooltip says what helps.
    void rowsThatShareAnAddressAreMarked()
    {
        deliver(replyFor("A1", "192.168.0.20", "00-11-22-33-44-01"), "10.0.0.51");
        platform::SortedListView* list = views().deviceList;
        // The icon is kept as pixels before any address is shared, to compare with the marked one
        // later; the image index stays 4 either way and would not show the change.
        const QImage plain = list->row(0)->icon(0).pixmap(16, 16).toImage();
        QCOMPARE(list->row(0)->toolTip(0), QString()); // no adapter known, nothing wrong
        deliver(replyFor("B2", "192.168.0.20", "00-11-22-33-44-02"), "10.0.0.52");
        deliver(replyFor("C3", "192.168.0.30", "00-11-22-33-44-02"), "10.0.0.53");
        const QString sharedIp = "Two modules answer as 192.168.0.20: give one of them another address";
        const QString sharedMac = "Two modules answer with the MAC address 00-11-22-33-44-02: a command to one reaches "
                                  "them all; connect one at a time";
        // In row order A1, B2, C3: B2 shares its IP address with A1 and its MAC address with C3,
        // so it alone carries both lines, the IP one first.
        const QStringList expected[] = {{sharedIp}, {sharedIp, sharedMac}, {sharedMac}};
        for (platform::SortedListView* shown : {views().deviceList, views().updateList})
            for (int row = 0; row < 3; ++row) {
                QCOMPARE(shown->row(row)->toolTip(3).split('\n'), expected[row]);
                QVERIFY(shown->row(row)->icon(0).pixmap(16, 16).toImage() != plain);
                QCOMPARE(shown->imageIndex(shown->row(row)), 4);
            }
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
        // The lists take the environment's collation when they are made: make them anew in it.
        QFETCH(QString, locale);
        const QByteArray suiteLocale = qgetenv("LC_ALL");
        // A failing QCOMPARE returns from the slot at once; the guard still puts the locale back
        // for the tests after it.
        const auto restore = qScopeGuard([&] { qputenv("LC_ALL", suiteLocale); });
        qputenv("LC_ALL", locale.toLatin1());
        m_views = std::make_unique<DiscoveryViews>();

        deliver(replyFor("B2"));
        deliver(replyFor("A7"));
        QCOMPARE(captions(views().deviceList), QStringList({"A7", "B2"}));
        QCOMPARE(captions(views().updateList), QStringList({"A7", "B2"}));

        deliver(replyFor("")); // an empty ID stays last until the next sort
        QCOMPARE(captions(views().deviceList), QStringList({"A7", "B2", ""}));
        deliver(replyFor("a3"));
        // The arrival of a3 sorts the whole list, which moves the empty ID to the front. Case is
        // ignored in all three locales: by byte value a3 would come after B2.
        QCOMPARE(captions(views().deviceList), QStringList({"", "a3", "A7", "B2"}));

        deliver(replyFor("A7", "10.0.0.2")); // equal captions keep the order they came in
        deliver(replyFor("A0"));
        QCOMPARE(captions(views().deviceList), QStringList({"", "A0", "a3", "A7", "A7", "B2"}));
        QCOMPARE(platform::SortedListView::module(views().deviceList->row(4)).ip, "10.0.0.2");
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
        // One zero byte inside an otherwise good reply is enough to keep it out of the lists; its
        // log line still begins like that of the good one.
        zeroEarly[100] = '\0';
        deliver(zeroEarly);
        deliver(std::string(8192, 'x'));
        QCOMPARE(views().deviceList->rowCount(), 0);
        const QStringList lines = logLines(views().replyLog);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("zemta_02:"));
        QVERIFY(lines[1].startsWith(QStringLiteral("A1??")));
        QCOMPARE(lines[2], QString(protocol::kShownTextLimit, QLatin1Char('x')) + QStringLiteral("..."));
    }

    void aFullListLeavesFurtherRepliesOutAndSaysHowMany()
    {
        // The number goes into both the ID and the address, so no two replies are alike. Beyond
        // 255 the address is no valid one, as in 10.0.4100.1, but it is taken as text.
        auto numbered = [](int n) { return replyFor("M" + std::to_string(n), "10.0." + std::to_string(n) + ".1"); };
        constexpr int kLimit = static_cast<int>(discovery::AnswerList::kLimit);
        // With the limit at 4096, M0 to M4095 fill the lists and M4096 to M4100 are the five left
        // out. The repeated M7 below must not raise that count to 6.
        for (int n = 0; n < kLimit + 5; ++n)
            deliver(numbered(n));
        deliver(numbered(7)); // already listed: not left out
        for (platform::SortedListView* list : {views().deviceList, views().updateList})
            QCOMPARE(list->rowCount(), kLimit);

        // One line, once the replies pause.
        const QString report = QStringLiteral("5 replies left out: a device list shows at most 4096 rows");
        // The report comes only after a pause, so this keeps the event loop running until the line
        // appears; the count then shows that it was written once, not once per reply.
        QTRY_COMPARE(logLines(views().replyLog).last(), report);
        QCOMPARE(logLines(views().replyLog).count(report), 1);
    }
};

// The class has Q_OBJECT in a .cpp file, so its moc file is included here, after the class is
// complete.
ZDV_GUI_TEST_MAIN(DeviceDiscoveryTest)
#include "DeviceDiscoveryTest.moc"
