// Search, the device lists, selection, the context menu and the IP setup dialog,
// driven offscreen in a private virtual LAN.
#include "Commands.h"
#include "DatagramLog.h"
#include "DeviceDiscovery.h"
#include "DiscoveryReply.h"
#include "GuiTestMain.h"
#include "IpSetupDialog.h"
#include "LanWindowTest.h"
#include "Latin1.h"
#include "MainWindow.h"
#include "Options.h"
#include "SetupPageLibrary.h"
#include "Simulator.h"
#include "SortedListView.h"

#include "LogView.h"
#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace
{

std::string replyFor(const std::string& id, const std::string& ip = "192.168.0.20")
{
    return protocol::buildDiscoveryReply({id, ip, "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55", ""});
}

// What the modules would hear: every datagram broadcast to the command port.
class ModuleEar
{
  public:
    explicit ModuleEar(const VirtualLan& lan)
    {
        NamespaceScope inModule(lan.moduleNamespace(4)); // modules 1 to 3 are for the simulator
        m_server.start();
    }
    std::vector<std::string> heard()
    {
        std::lock_guard lock(m_mutex);
        return m_heard;
    }

  private:
    std::mutex m_mutex;
    std::vector<std::string> m_heard;
    UdpServer m_server{{.address = "255.255.255.255", .port = 8000},
                       {.received = [this](const IncomingDatagram& datagram) {
                           std::lock_guard lock(m_mutex);
                           m_heard.emplace_back(datagram.bytes());
                       }}};
};

// A module of the LAN that sends whatever it is given to the host's reply port.
class ReplySender
{
  public:
    ReplySender(const VirtualLan& lan, int module)
    {
        NamespaceScope inModule(lan.moduleNamespace(module));
        m_socket.emplace();
        m_socket->setBroadcast(true);
    }
    void send(const std::string& to, const std::string& bytes)
    {
        m_socket->sendTo(to, protocol::kReplyPort, bytes.data(), bytes.size());
    }

  private:
    std::optional<UdpSocket> m_socket;
};

std::string macNumbered(int n)
{
    char mac[24];
    std::snprintf(mac, sizeof mac, "02-00-00-%02X-%02X-%02X", (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
    return mac;
}

std::string replyWithMac(const std::string& id, const std::string& mac)
{
    return protocol::buildDiscoveryReply({id, "10.99.0.11", "255.255.255.0", "10.99.0.1", mac, ""});
}

// Whether a library whose file name holds this text is loaded into the process.
bool loaded(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

QStringList captions(SortedListView* list)
{
    QStringList result;
    for (int i = 0; i < list->rowCount(); ++i)
        result << list->row(i)->text(0);
    return result;
}

} // namespace

class DevicesTest : public LanWindowTest
{
    Q_OBJECT

  private:
    std::unique_ptr<ModuleEar> m_ear;

    IpSetupDialog* ipSetupDialog() { return mainWindow().findChild<IpSetupDialog*>(); }

    void deliver(const std::string& datagram) { mainWindow().discovery().takeInReply(datagram); }

    // Clicks a point of a list's rows area with the real pointer there.
    void clickAt(SortedListView* list, QPoint point, Qt::MouseButton button = Qt::LeftButton)
    {
        QCursor::setPos(list->viewport()->mapToGlobal(point));
        QTest::mouseClick(list->viewport(), button, {}, point);
    }
    void clickRow(SortedListView* list, int row) { clickAt(list, list->visualItemRect(list->row(row)).center()); }
    QPoint belowTheRows(SortedListView* list) { return {60, list->viewport()->height() - 5}; }

    // Runs inspect on the next modal window, which it must close.
    void whenModalOpens(std::function<void()> inspect)
    {
        QTimer::singleShot(0, this, [inspect] {
            inspect();
            if (QWidget* modal = QApplication::activeModalWidget()) // also after a failed check
                modal->close();
        });
    }

    std::string waitForCommand(std::size_t index)
    {
        (void)QTest::qWaitFor([&] { return m_ear->heard().size() > index; }, 5000);
        const auto heard = m_ear->heard();
        return heard.size() > index ? heard[index] : std::string("<nothing heard>");
    }

  private slots:
    void initTestCase() { enterLan(4); }

    void cleanupTestCase() { leaveLan(); }

    void init()
    {
        m_ear = std::make_unique<ModuleEar>(host().lan());
        showMainWindow();
        QCursor::setPos(mainWindow().mapToGlobal(QPoint(-50, -50)));
    }

    void cleanup()
    {
        closeMainWindow();
        m_ear.reset();
    }

    void aSearchEmptiesTheListsAndBroadcastsTheRequest()
    {
        deliver(replyFor("A1"));
        mainWindow().controls().searchButton->click();
        QCOMPARE(mainWindow().controls().deviceList->rowCount(), 0);
        QCOMPARE(mainWindow().controls().updateList->rowCount(), 0);
        QVERIFY(mainWindow().controls().replyLog->toPlainText().isEmpty());
        QVERIFY(std::all_of(mainWindow().link().exchangeSlots.begin() + 20,
                            mainWindow().link().exchangeSlots.begin() + 120, [](unsigned char b) { return b == 0; }));
        QCOMPARE(waitForCommand(0), std::string("zemta_02:"));
    }

    void enterSearchesOnTheDevicePageOnly()
    {
        mainWindow().controls().replyLog->setPlainText("marker");
        mainWindow().controls().pages->setCurrentWidget(mainWindow().controls().firmwarePage);
        QTest::keyClick(&mainWindow(), Qt::Key_Return);
        QCOMPARE(mainWindow().controls().replyLog->toPlainText(), QStringLiteral("marker"));
        mainWindow().controls().pages->setCurrentWidget(mainWindow().controls().devicePage);
        QTest::keyClick(&mainWindow(), Qt::Key_Return);
        QVERIFY(mainWindow().controls().replyLog->toPlainText().isEmpty());
    }

    void selectingARowMarksItAndEnablesTheMenu()
    {
        deliver(replyFor("A1", "192.168.0.20"));
        deliver(replyFor("B1", "192.168.0.21"));
        SortedListView* list = mainWindow().controls().deviceList;
        std::vector<std::pair<QString, bool>> events;
        QObject::connect(list, &SortedListView::rowSelectionChanged,
                         [&](QTreeWidgetItem* item, bool selected) { events.emplace_back(item->text(0), selected); });

        clickRow(list, 0);
        QCOMPARE(list->imageIndex(list->row(0)), 3);
        QVERIFY(mainWindow().controls().setupIpAction->isEnabled() &&
                mainWindow().controls().setupPageAction->isEnabled());
        QCOMPARE(mainWindow().selection().selectedAddress(), std::string("192.168.0.20"));
        QCOMPARE(mainWindow().controls().selectedAddressLabel->text(), QStringLiteral("192.168.0.20"));
        QCOMPARE(mainWindow().controls().selectedAddressLengthLabel->text(), QStringLiteral("12"));
        QCOMPARE(mainWindow().selection().rowUnderCursor(), list->row(0));

        clickRow(list, 1);
        QCOMPARE(list->imageIndex(list->row(0)), 4);
        QCOMPARE(list->imageIndex(list->row(1)), 3);
        QVERIFY(mainWindow().controls().setupIpAction->isEnabled());
        QCOMPARE(mainWindow().selection().selectedAddress(), std::string("192.168.0.21"));
        QCOMPARE(mainWindow().selection().selectedRow(), 1);

        clickAt(list, belowTheRows(list));
        QCOMPARE(list->imageIndex(list->row(1)), 4);
        QVERIFY(!mainWindow().controls().setupIpAction->isEnabled() &&
                !mainWindow().controls().setupPageAction->isEnabled());
        QVERIFY(!mainWindow().selection().rowUnderCursor());
        QCOMPARE(mainWindow().selection().selectedAddress(), std::string("192.168.0.21"));

        const std::vector<std::pair<QString, bool>> expected = {
            {"A1", true}, {"A1", false}, {"B1", true}, {"B1", false}};
        QCOMPARE(events, expected);
    }

    void theMenuOpensOnARightClickAndOnTheMenuKey()
    {
        deliver(replyFor("A1"));
        SortedListView* list = mainWindow().controls().deviceList;
        // A right-click is a press (which selects) and a context menu event, as the platform sends them.
        auto openMenu = [&](QContextMenuEvent::Reason reason, QPoint point) {
            bool enabled = false;
            bool opened = false;
            QTimer::singleShot(0, this, [&] {
                opened = QTest::qWaitFor(
                    [&] { return QApplication::activePopupWidget() == mainWindow().controls().deviceMenu; });
                enabled = mainWindow().controls().setupIpAction->isEnabled() &&
                          mainWindow().controls().setupPageAction->isEnabled();
                mainWindow().controls().deviceMenu->close();
            });
            if (reason == QContextMenuEvent::Mouse)
                clickAt(list, point, Qt::RightButton);
            QContextMenuEvent event(reason, point, list->viewport()->mapToGlobal(point));
            QApplication::sendEvent(list->viewport(), &event);
            return opened ? std::optional<bool>(enabled) : std::nullopt;
        };

        QCOMPARE(openMenu(QContextMenuEvent::Mouse, belowTheRows(list)), std::optional<bool>(false));
        QCOMPARE(openMenu(QContextMenuEvent::Mouse, list->visualItemRect(list->row(0)).center()),
                 std::optional<bool>(true));
        QCOMPARE(list->imageIndex(list->row(0)), 3);
        QCOMPARE(openMenu(QContextMenuEvent::Keyboard, QPoint(5, 5)), std::optional<bool>(true));
    }

    void keyboardSelectionAwayFromThePointerLeavesTheCommandsIdle()
    {
        deliver(replyFor("A1"));
        SortedListView* list = mainWindow().controls().deviceList;
        list->setFocus();
        list->setCurrentItem(list->row(0), 0, QItemSelectionModel::NoUpdate);
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(mainWindow().controls().setupIpAction->isEnabled());
        QVERIFY(!mainWindow().selection().rowUnderCursor());
        mainWindow().controls().setupIpAction->trigger();
        mainWindow().controls().setupPageAction->trigger();
        QVERIFY(!ipSetupDialog());
        QVERIFY(!loaded("setup-page")); // no setup page window was asked for
    }

    void theMenuKeepsItsStateAcrossASearch()
    {
        deliver(replyFor("A1", "192.168.0.20"));
        clickRow(mainWindow().controls().deviceList, 0);
        mainWindow().controls().searchButton->click();
        QVERIFY(mainWindow().controls().setupIpAction->isEnabled());
        QCOMPARE(mainWindow().selection().selectedAddress(), std::string("192.168.0.20"));
    }

    void setupIpFillsFromTheRowAtTheRecordedPosition()
    {
        deliver(replyFor("B2", "10.0.0.2"));
        clickRow(mainWindow().controls().deviceList, 0);
        deliver(replyFor("A1", "10.0.0.1")); // sorted in above the selected row
        QCOMPARE(mainWindow().controls().deviceList->imageIndex(mainWindow().controls().deviceList->row(1)), 3);

        QString shownId;
        QString shownIp;
        whenModalOpens([&] {
            QVERIFY(ipSetupDialog());
            shownId = ipSetupDialog()->deviceIdEdit->text();
            shownIp = ipSetupDialog()->addressEdit->text();
            ipSetupDialog()->cancelButton->click();
        });
        mainWindow().controls().setupIpAction->trigger();
        QCOMPARE(shownId, QStringLiteral("A1"));
        QCOMPARE(shownIp, QStringLiteral("10.0.0.1"));
        QTRY_VERIFY(!ipSetupDialog());
        QVERIFY(m_ear->heard().empty()); // Cancel sends nothing
        QCOMPARE(mainWindow().controls().deviceList->rowCount(), 2);
    }

    void setupIpOnAnEmptiedListOpensEmpty()
    {
        deliver(replyFor("A1"));
        clickRow(mainWindow().controls().deviceList, 0);
        mainWindow().controls().searchButton->click();
        bool empty = false;
        whenModalOpens([&] {
            empty = ipSetupDialog()->deviceIdEdit->text().isEmpty() && ipSetupDialog()->macEdit->text().isEmpty();
            ipSetupDialog()->cancelButton->click();
        });
        mainWindow().controls().setupIpAction->trigger();
        QVERIFY(empty);
    }

    void updateBroadcastsTheCommandAndEmptiesTheFirstListOnly()
    {
        std::string id = "A\xE9\xFF\x80"; // bytes above 127 travel unchanged
        deliver(protocol::buildDiscoveryReply(
            {id, "192.168.0.20", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55", ""}));
        clickRow(mainWindow().controls().deviceList, 0);
        whenModalOpens([&] {
            ipSetupDialog()->addressEdit->setText("192.168.0.30");
            ipSetupDialog()->updateButton->click();
        });
        mainWindow().controls().setupIpAction->trigger();

        const std::string expected =
            protocol::buildIpSetupCommand({id, "192.168.0.30", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55"});
        QCOMPARE(waitForCommand(0), expected);
        QCOMPARE(expected.substr(10, 4), id);
        QCOMPARE(mainWindow().controls().deviceList->rowCount(), 0);
        QCOMPARE(mainWindow().controls().updateList->rowCount(), 1);
    }

    void theDialogHasNoDefaultOrCancelKey()
    {
        deliver(replyFor("A1"));
        clickRow(mainWindow().controls().deviceList, 0);
        bool stillOpen = false;
        whenModalOpens([&] {
            QCOMPARE(ipSetupDialog()->windowTitle(), QStringLiteral("Ethernet Ip Setup"));
            QCOMPARE(ipSetupDialog()->gatewayLabel->text(), QStringLiteral("Gateway Address："));
            QVERIFY(ipSetupDialog()->macEdit->isHidden() && ipSetupDialog()->macLabel->isHidden());
            QCOMPARE(ipSetupDialog()->macEdit->text(), QStringLiteral("00-11-22-33-44-55"));
            QTest::keyClick(ipSetupDialog(), Qt::Key_Return);
            QTest::keyClick(ipSetupDialog(), Qt::Key_Escape);
            stillOpen = ipSetupDialog() && ipSetupDialog()->isVisible();
            QTest::keyClicks(ipSetupDialog()->deviceIdEdit, "12345678901234567890");
            QCOMPARE(ipSetupDialog()->deviceIdEdit->text().size(), 18); // the typing limit
            ipSetupDialog()->cancelButton->click();
        });
        mainWindow().controls().setupIpAction->trigger();
        QVERIFY(stillOpen);
        QVERIFY(m_ear->heard().empty());
    }

    void theSecondListShowsTheTarget()
    {
        deliver(replyFor("A1", "192.168.0.20"));
        mainWindow().controls().pages->setCurrentWidget(mainWindow().controls().firmwarePage);
        clickRow(mainWindow().controls().updateList, 0);
        QCOMPARE(mainWindow().controls().targetAddressEdit->text(), QStringLiteral("192.168.0.20"));
        QCOMPARE(mainWindow().controls().updateList->imageIndex(mainWindow().controls().updateList->row(0)), 4);
        clickAt(mainWindow().controls().updateList, belowTheRows(mainWindow().controls().updateList));
        QVERIFY(mainWindow().controls().targetAddressEdit->text().isEmpty());
    }

    void searchAndIpSetupWithSimulatedModules()
    {
        // The simulator runs in-process (its modules on threads in their namespaces).
        SimOptions options;
        options.lan = QString::fromStdString(host().lan().hostNamespace()).chopped(5).toStdString();
        options.count = 3;
        options.id = "SIM-{i}";
        DatagramLog log;
        Simulator simulator(moduleConfigs(options), log);
        simulator.start();

        mainWindow().controls().searchButton->click();
        QTRY_COMPARE(mainWindow().controls().deviceList->rowCount(), 3);
        QCOMPARE(captions(mainWindow().controls().deviceList), QStringList({"SIM-1", "SIM-2", "SIM-3"}));

        clickRow(mainWindow().controls().deviceList, 1);
        whenModalOpens([&] {
            ipSetupDialog()->deviceIdEdit->setText("NEW-2");
            ipSetupDialog()->addressEdit->setText("10.99.0.99");
            ipSetupDialog()->updateButton->click();
        });
        mainWindow().controls().setupIpAction->trigger();
        const std::string expected =
            protocol::buildIpSetupCommand({"NEW-2", "10.99.0.99", "255.255.255.0", "10.99.0.1", "00-1A-2B-00-00-02"});
        QCOMPARE(waitForCommand(1), expected); // after the search request

        mainWindow().controls().searchButton->click();
        QTRY_COMPARE(mainWindow().controls().deviceList->rowCount(), 3);
        QCOMPARE(captions(mainWindow().controls().deviceList), QStringList({"NEW-2", "SIM-1", "SIM-3"}));
        QCOMPARE(mainWindow().controls().deviceList->subItem(mainWindow().controls().deviceList->row(0), 0),
                 QStringLiteral("10.99.0.99"));
    }

    void repliesAreListedInTheirOrderOfArrivalByUnicastOrBroadcast()
    {
        // Rows of equal caption keep their order of arrival; only the MAC addresses tell them apart.
        ReplySender module(host().lan(), 1);
        const std::string destinations[] = {VirtualLan::hostAddress(), "255.255.255.255", VirtualLan::hostAddress(),
                                            VirtualLan::directedBroadcast()};
        QStringList sent;
        for (int n = 0; n < 40; ++n) {
            module.send(destinations[n % 4], replyWithMac("SAME", macNumbered(n)));
            sent << fromWire(macNumbered(n));
        }
        SortedListView* list = mainWindow().controls().deviceList;
        QTRY_COMPARE(list->rowCount(), 40);
        QStringList listed;
        for (int row = 0; row < list->rowCount(); ++row)
            listed << list->subItem(list->row(row), 3);
        QCOMPARE(listed, sent);
        QCOMPARE(protocol::slotText(mainWindow().link().exchangeSlots, protocol::MacAddressSlot), macNumbered(39));
    }

    void aSearchDropsTheRepliesQueuedBeforeIt()
    {
        ReplySender module(host().lan(), 1);
        for (int n = 0; n < 300; ++n)
            module.send(VirtualLan::hostAddress(), replyWithMac("OLD", macNumbered(n)));
        QTest::qSleep(100); // queued: this thread, the UI thread, takes nothing in meanwhile
        mainWindow().controls().searchButton->click();
        module.send(VirtualLan::hostAddress(), replyWithMac("NEW", macNumbered(0)));
        QTRY_COMPARE(mainWindow().controls().deviceList->rowCount(), 1);
        QTest::qWait(200);
        QCOMPARE(captions(mainWindow().controls().deviceList), QStringList({"NEW"}));
    }

    void aGenuineReplyAfterABurstIsTakenInPromptly_data()
    {
        QTest::addColumn<bool>("distinct");
        QTest::newRow("30000 distinct replies: the lists fill up") << true;
        QTest::newRow("30000 identical replies: one row") << false;
    }

    void aGenuineReplyAfterABurstIsTakenInPromptly()
    {
        QFETCH(bool, distinct);
        constexpr int kBurst = 30000;
        ReplySender flood(host().lan(), 1);
        ReplySender genuine(host().lan(), 2);
        for (int n = 0; n < kBurst; ++n)
            flood.send(VirtualLan::hostAddress(), replyWithMac("FLOOD", macNumbered(distinct ? n : 0)));
        genuine.send(VirtualLan::hostAddress(), replyWithMac("GENUINE", "00-1A-2B-00-00-02"));
        QElapsedTimer sinceBurst;
        sinceBurst.start();

        // The goal is 2 s; this bound only catches a backlog that never clears. The
        // event loop is served without the pauses of QTest::qWait, as the program's own runs.
        const auto& exchangeSlots = mainWindow().link().exchangeSlots;
        auto takenIn = [&] { return protocol::slotText(exchangeSlots, protocol::DeviceIdSlot) == "GENUINE"; };
        while (!takenIn() && sinceBurst.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(takenIn());
        qInfo("the genuine reply was taken in %lld ms after the burst", static_cast<long long>(sinceBurst.elapsed()));
        const int rows = distinct ? DeviceDiscovery::kRowLimit : 2;
        QCOMPARE(mainWindow().controls().deviceList->rowCount(), rows);
        QCOMPARE(mainWindow().controls().updateList->rowCount(), rows);
        if (!distinct)
            QCOMPARE(captions(mainWindow().controls().deviceList), QStringList({"FLOOD", "GENUINE"}));
    }

    void aSetupPageLibraryThatCannotBeLoadedIsReported()
    {
        deliver(replyFor("A1"));
        clickRow(mainWindow().controls().deviceList, 0);
        SetupPageLibrary::setPath(QStringLiteral("/nonexistent/setup-page.so"));
        mainWindow().controls().setupPageAction->trigger();
        SetupPageLibrary::setPath({});
        QCOMPARE(host().errors.size(), 1);
        QVERIFY2(host().errors.front().startsWith("The setup page window cannot be loaded: "),
                 qPrintable(host().errors.front()));
        host().errors.clear();
        mainWindow().controls().searchButton->click(); // the program goes on
        QCOMPARE(mainWindow().controls().deviceList->rowCount(), 0);
    }

    // Last: every search, selection and dialog above ran without the browser engine.
    void theBrowserEngineIsNeverLoaded()
    {
        QVERIFY(!loaded("libQt6WebEngine"));
        QVERIFY(!loaded("setup-page"));
    }
};

ZDV_GUI_TEST_MAIN(DevicesTest)

#include "DevicesTest.moc"
