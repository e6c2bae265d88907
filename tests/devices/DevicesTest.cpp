// Search, the device lists, selection, the context menu and the IP setup dialog,
// driven offscreen in a private virtual LAN.
#include "DatagramLog.h"
#include "GuiTestMain.h"
#include "LanWindowTest.h"
#include "Options.h"
#include "Simulator.h"
#include "app/MainWindow.h"
#include "devices/DeviceDiscovery.h"
#include "devices/IpSetupDialog.h"
#include "platform/Latin1.h"
#include "platform/SortedListView.h"
#include "protocol/Commands.h"
#include "protocol/DiscoveryReply.h"
#include "setuppage/SetupPageLibrary.h"

#include "platform/LogView.h"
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
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace
{

// ID and IP address vary, while mask, gateway and MAC address are fixed. Two modules built here
// therefore share one MAC address, so a test that tells modules apart by MAC needs replyWithMac or
// its own field list.
std::string replyFor(const std::string& id, const std::string& ip = "192.168.0.20")
{
    return protocol::buildDiscoveryReply({id, ip, "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55", ""});
}

// What the modules would hear: every datagram broadcast to the command port.
class ModuleEar
{
  public:
    // The server member is already constructed when this body runs, so start() is the step that
    // happens inside the module's namespace. Calling it outside the scope would have it listen on
    // the test process's own side of the LAN.
    explicit ModuleEar(const VirtualLan& lan)
    {
        NamespaceScope inModule(lan.moduleNamespace(4)); // modules 1 to 3 are for the simulator
        m_server.start();
    }
    // Hands out a copy made under the lock, so a test can go through it while the server's
    // callback keeps appending.
    std::vector<std::string> heard()
    {
        std::lock_guard lock(m_mutex);
        return m_heard;
    }

  private:
    // The mutex and the list are declared before the server, so they are destroyed after it. The
    // callback uses both and must not outlive them.
    std::mutex m_mutex;
    std::vector<std::string> m_heard;
    // The callback captures this, so the object has to stay at one address. The mutex already
    // rules out copying and moving, and the fixture holds the ear through a unique_ptr.
    transport::UdpServer m_server{{.address = "255.255.255.255", .port = 8000},
                                  {.received = [this](const transport::IncomingDatagram& datagram) {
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
    // Works for unicast and broadcast addresses alike. No namespace scope is needed here, because
    // the socket was created inside the module's one.
    void send(const std::string& to, const std::string& bytes)
    {
        m_socket->sendTo(to, protocol::kReplyPort, bytes.data(), bytes.size());
    }

  private:
    // Optional so that the socket is created in the constructor's body, after the namespace has
    // been entered. A plain member would be created before that, on the wrong side of the LAN.
    std::optional<transport::UdpSocket> m_socket;
};

// Spreads the low 24 bits of n over the last three octets, so each n from 0 to 0xFFFFFF gives a
// different address. For n = 300, which is 0x12C, the result is 02-00-00-00-01-2C. The text takes
// 17 characters and a terminator, which fits the buffer.
std::string macNumbered(int n)
{
    char mac[24];
    std::snprintf(mac, sizeof mac, "02-00-00-%02X-%02X-%02X", (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
    return mac;
}

// All modules built here answer with the same IP address, so rows of equal ID differ in their MAC
// address alone.
std::string replyWithMac(const std::string& id, const std::string& mac)
{
    return protocol::buildDiscoveryReply({id, "10.99.0.11", "255.255.255.0", "10.99.0.1", mac, ""});
}

// Whether a library whose file name holds this text is loaded into the process.
bool loaded(const char* name)
{
    // Linux lists every file mapped into the process here, shared libraries included. The answer
    // covers the whole process, so a library loaded by an earlier test counts too. If the map
    // cannot be opened, the result is false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// Reads from the top row down, so comparing the result checks the sort order as well as the
// contents.
QStringList captions(platform::SortedListView* list)
{
    QStringList result;
    for (int i = 0; i < list->rowCount(); ++i)
        result << platform::fromWire(platform::SortedListView::module(list->row(i)).caption);
    return result;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with init() and cleanup()
// around each test, or around each data row of a test that has a _data slot. Every test so starts
// with a new window, empty lists and an ear that has heard nothing. Replies come in either through
// deliver(), without a socket, or over the virtual LAN from a ReplySender or the simulator.
class DevicesTest : public LanWindowTest
{
    Q_OBJECT

  private:
    // Replaced for each test, so the indexes given to waitForCommand count from the start of the
    // running test.
    std::unique_ptr<ModuleEar> m_ear;
    // A member, so that it outlives the simulators made by simulateModules, which the tests hold
    // as local variables.
    modsim::DatagramLog m_simulatorLog;

    // Null while no dialog exists, which the tests use to check that none was opened or that it
    // has gone. Look it up again after pressing a button, since the press may have closed it.
    devices::IpSetupDialog* ipSetupDialog() { return mainWindow().findChild<devices::IpSetupDialog*>(); }

    // Passes the datagram straight to the discovery code on this thread. The row is there when the
    // call returns, so tests click it at once without waiting.
    void deliver(const std::string& datagram, const std::string& sender = VirtualLan::moduleAddress(1))
    {
        mainWindow().discovery().takeInReply(datagram, sender);
    }

    // Clicks a point of a list's rows area with the real pointer there.
    void clickAt(platform::SortedListView* list, QPoint point, Qt::MouseButton button = Qt::LeftButton)
    {
        // QTest::mouseClick sends the events but leaves the pointer where it is. The selection
        // also depends on the row under the pointer, so the pointer has to be moved first.
        QCursor::setPos(list->viewport()->mapToGlobal(point));
        QTest::mouseClick(list->viewport(), button, {}, point);
    }
    void clickRow(platform::SortedListView* list, int row)
    {
        // The row number is the current position in the sorted list, not the order in which the
        // replies arrived.
        clickAt(list, list->visualItemRect(list->row(row)).center());
    }
    // Five pixels above the lower edge, which is free of rows as long as the few rows of a test do
    // not fill the list.
    QPoint belowTheRows(platform::SortedListView* list) { return {60, list->viewport()->height() - 5}; }

    // Runs inspect on the next modal window, which it must close.
    void whenModalOpens(std::function<void()> inspect)
    {
        // Call this before triggering the action. Opening a modal dialog blocks the caller in a
        // nested event loop, and the zero timer fires inside that loop. A failed check in inspect
        // leaves just the lambda, so the window is closed here in any case; otherwise the
        // triggering call would not return. Results are best stored in locals of the test and
        // checked after the trigger.
        QTimer::singleShot(0, this, [inspect] {
            inspect();
            if (QWidget* modal = QApplication::activeModalWidget()) // also after a failed check
                modal->close();
        });
    }

    // The index counts all datagrams heard in this test, search requests included: after one
    // search, the first IP setup command has index 1. If nothing arrives within five seconds, the
    // placeholder text makes the comparison fail with a readable message.
    std::string waitForCommand(std::size_t index)
    {
        (void)QTest::qWaitFor([&] { return m_ear->heard().size() > index; }, 5000);
        // One copy serves both the size check and the access, so the two cannot disagree while
        // more datagrams come in.
        const auto heard = m_ear->heard();
        return heard.size() > index ? heard[index] : std::string("<nothing heard>");
    }

  private slots:
    void initTestCase() { enterLan(4); }

    void cleanupTestCase() { leaveLan(); }

    void init()
    {
        // The ear listens before the window exists, so nothing the window sends is missed.
        m_ear = std::make_unique<ModuleEar>(host().lan());
        showMainWindow();
        // Parks the pointer outside the window. Left where the last test clicked, it could rest on
        // a row of the new window and change what the selection reports.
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
        // The click empties the lists and the log before it returns, so they are checked without
        // waiting. The request itself crosses the LAN and has to be waited for.
        mainWindow().controls().searchButton->click();
        QCOMPARE(mainWindow().controls().deviceList->rowCount(), 0);
        QCOMPARE(mainWindow().controls().updateList->rowCount(), 0);
        QVERIFY(mainWindow().controls().replyLog->toPlainText().isEmpty());
        QCOMPARE(waitForCommand(0), std::string("zemta_02:"));
    }

    void enterSearchesOnTheDevicePageOnly()
    {
        // A search empties the log, so the marker shows whether one ran: it survives Enter on the
        // firmware page and is gone after Enter on the device page.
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
        platform::SortedListView* list = mainWindow().controls().deviceList;
        // Records each selection change with the row's caption, so that the order of the signals
        // can be compared at the end.
        std::vector<std::pair<QString, bool>> events;
        QObject::connect(
            list, &platform::SortedListView::rowSelectionChanged, [&](QTreeWidgetItem* item, bool selected) {
                events.emplace_back(platform::fromWire(platform::SortedListView::module(item).caption), selected);
            });

        clickRow(list, 0);
        // In the first list, image 3 marks the selected row and image 4 a row that is not
        // selected.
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
        QCOMPARE(mainWindow().selection().selectedModule()->row.caption, std::string("B1"));

        // A click on the empty area drops the selection: both commands are disabled and
        // selectedModule() turns null. The address selected last is kept, though, and must still
        // read as B1's.
        clickAt(list, belowTheRows(list));
        QCOMPARE(list->imageIndex(list->row(1)), 4);
        QVERIFY(!mainWindow().controls().setupIpAction->isEnabled() &&
                !mainWindow().controls().setupPageAction->isEnabled());
        QVERIFY(!mainWindow().selection().rowUnderCursor());
        QCOMPARE(mainWindow().selection().selectedAddress(), std::string("192.168.0.21"));
        QVERIFY(!mainWindow().selection().selectedModule());

        // A1 is reported as deselected before B1 is reported as selected. The last entry comes
        // from the click below the rows.
        const std::vector<std::pair<QString, bool>> expected = {
            {"A1", true}, {"A1", false}, {"B1", true}, {"B1", false}};
        QCOMPARE(events, expected);
    }

    void theMenuOpensOnARightClickAndOnTheMenuKey()
    {
        deliver(replyFor("A1"));
        platform::SortedListView* list = mainWindow().controls().deviceList;
        // A right-click is a press (which selects) and a context menu event, as the platform sends them.
        auto openMenu = [&](QContextMenuEvent::Reason reason, QPoint point) {
            bool enabled = false;
            bool opened = false;
            // Set before the event is sent, because the menu runs its own event loop and the timer
            // has to fire inside it. The timer's lambda writes to locals of openMenu, and opened
            // is read as soon as sendEvent returns, so the menu must hold that call until the
            // lambda has closed it.
            QTimer::singleShot(0, this, [&] {
                opened = QTest::qWaitFor(
                    [&] { return QApplication::activePopupWidget() == mainWindow().controls().deviceMenu; });
                enabled = mainWindow().controls().setupIpAction->isEnabled() &&
                          mainWindow().controls().setupPageAction->isEnabled();
                mainWindow().controls().deviceMenu->close();
            });
            // The keyboard case sends no click, so it finds the selection left by the call before
            // it.
            if (reason == QContextMenuEvent::Mouse)
                clickAt(list, point, Qt::RightButton);
            QContextMenuEvent event(reason, point, list->viewport()->mapToGlobal(point));
            QApplication::sendEvent(list->viewport(), &event);
            // An empty optional means that the menu did not open, which differs from false:
            // opened, but with its commands disabled.
            return opened ? std::optional<bool>(enabled) : std::nullopt;
        };

        // The order of these three calls matters. The first finds nothing selected, the second
        // selects the row by its press, and the third relies on that row still being selected.
        QCOMPARE(openMenu(QContextMenuEvent::Mouse, belowTheRows(list)), std::optional<bool>(false));
        QCOMPARE(openMenu(QContextMenuEvent::Mouse, list->visualItemRect(list->row(0)).center()),
                 std::optional<bool>(true));
        QCOMPARE(list->imageIndex(list->row(0)), 3);
        QCOMPARE(openMenu(QContextMenuEvent::Keyboard, QPoint(5, 5)), std::optional<bool>(true));
    }

    void keyboardSelectionAwayFromThePointerLeavesTheCommandsIdle()
    {
        deliver(replyFor("A1"));
        platform::SortedListView* list = mainWindow().controls().deviceList;
        list->setFocus();
        // Makes the row current without selecting it, so that the selection comes from the Space
        // key and not from this call.
        list->setCurrentItem(list->row(0), 0, QItemSelectionModel::NoUpdate);
        QTest::keyClick(list, Qt::Key_Space);
        // The action is enabled because a row is selected, yet the pointer is still where init()
        // parked it. With no row under it, triggering either command must open nothing.
        QVERIFY(mainWindow().controls().setupIpAction->isEnabled());
        QVERIFY(!mainWindow().selection().rowUnderCursor());
        mainWindow().controls().setupIpAction->trigger();
        mainWindow().controls().setupPageAction->trigger();
        QVERIFY(!ipSetupDialog());
        QVERIFY(!loaded("setup-page")); // no setup page window was asked for
    }

    // An emptied list shows no module to set up: "Setup IP" is not offered after a
    // search or after the dialog's "Update", while the page of the module selected
    // last still opens.
    void anEmptiedListOffersNoSetupIp()
    {
        const app::MainWindowControls& c = mainWindow().controls();
        deliver(replyFor("A1", "192.168.0.20"));
        clickRow(c.deviceList, 0);
        c.searchButton->click();
        // The two commands part here: "Setup IP" needs a module that is still listed, while the
        // setup page needs just the address, which outlives the emptied list.
        QVERIFY(!c.setupIpAction->isEnabled() && c.setupPageAction->isEnabled());
        QVERIFY(!mainWindow().selection().selectedModule());
        QCOMPARE(mainWindow().selection().selectedAddress(), std::string("192.168.0.20"));
        c.setupIpAction->trigger();
        QVERIFY(!ipSetupDialog());

        deliver(replyFor("A1", "192.168.0.20"));
        clickRow(c.deviceList, 0);
        QVERIFY(c.setupIpAction->isEnabled());
        whenModalOpens([&] { ipSetupDialog()->updateButton->click(); });
        c.setupIpAction->trigger();
        // Comparing the size is enough to tell the two kinds of datagram apart, as the search
        // request has just the nine bytes of "zemta_02:".
        QCOMPARE(waitForCommand(1).size(), protocol::kCommandSize); // after the search request
        QCOMPARE(c.deviceList->rowCount(), 0);
        QVERIFY(!c.setupIpAction->isEnabled() && !mainWindow().selection().selectedModule());
    }

    // B2 is selected; A1's late reply sorts in above it. The dialog and the command
    // are still B2's, and only the module B2 takes the new address.
    void setupIpNamesTheSelectedModuleWhereverItsRowMoves()
    {
        modsim::SimOptions options;
        // The simulator wants the name of the LAN, which is the host namespace's name without its
        // last five characters. If that ending changes its length, this cut has to change with it.
        options.lan = QString::fromStdString(host().lan().hostNamespace()).chopped(5).toStdString();
        options.count = 2;
        std::vector<modsim::ModuleConfig> modules = modsim::moduleConfigs(options);
        modules[0].identity.id = "A1";
        modules[1].identity.id = "B2";
        // The replies are built here from these fields; a LAN module reads its MAC from its adapter only once it runs.
        modules[0].identity.mac = "00-1A-2B-00-00-01";
        modules[1].identity.mac = "00-1A-2B-00-00-02";
        modsim::DatagramLog log;
        modsim::Simulator simulator(modules, log);
        // The first two replies are delivered by hand to fix their order. The running modules are
        // needed later, to carry out the command and to answer the search.
        simulator.start();
        platform::SortedListView* list = mainWindow().controls().deviceList;

        deliver(protocol::buildDiscoveryReply(modules[1].identity));
        clickRow(list, 0);
        deliver(protocol::buildDiscoveryReply(modules[0].identity));
        QCOMPARE(captions(list), QStringList({"A1", "B2"}));
        // A1 has pushed B2 from row 0 to row 1, and the selected image has moved along. The
        // pointer has not: it is still where row 0 was clicked.
        QCOMPARE(list->imageIndex(list->row(1)), 3);

        QStringList shown;
        // The texts are collected while the dialog is open and compared after it has closed, since
        // a failed comparison inside the lambda would not end the test.
        whenModalOpens([&] {
            for (const QLineEdit* edit :
                 {ipSetupDialog()->deviceIdEdit, ipSetupDialog()->addressEdit, ipSetupDialog()->macEdit})
                shown << edit->text();
            ipSetupDialog()->addressEdit->setText("10.99.0.99");
            ipSetupDialog()->updateButton->click();
        });
        mainWindow().controls().setupIpAction->trigger();
        const protocol::ReplyFields& b2 = modules[1].identity;
        QCOMPARE(shown, QStringList({"B2", QString::fromStdString(b2.ip), QString::fromStdString(b2.mac)}));
        // Just the IP address was edited, so ID, mask, gateway and MAC address must be B2's own.
        // Had the dialog followed the row position, they would be A1's.
        QCOMPARE(waitForCommand(0), protocol::buildIpSetupCommand({"B2", "10.99.0.99", b2.mask, b2.gateway, b2.mac}));

        // A second search asks the modules themselves: B2 must report the new address and A1 its
        // old one.
        mainWindow().controls().searchButton->click();
        QTRY_COMPARE(list->rowCount(), 2);
        QCOMPARE(captions(list), QStringList({"A1", "B2"}));
        QCOMPARE(platform::SortedListView::module(list->row(0)).ip, modules[0].identity.ip); // as it was
        QCOMPARE(platform::SortedListView::module(list->row(1)).ip, std::string("10.99.0.99"));
    }

    // Each field that fails its check is marked and named under the fields; the
    // dialog stays, and nothing is sent until the field is mended. A MAC address
    // that names no module cannot be mended: only Cancel is left.
    void malformedFieldsKeepTheDialogOpen_data()
    {
        // The test finds the edit field by this name with findChild, so it must match the object
        // name set in the dialog.
        QTest::addColumn<QString>("field"); // the object name of the edit field
        // Bytes rather than a QString, because some rows hold values such as 0xFF that stand for
        // raw bytes of a reply.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem"); // a part of the line under the fields
        const QString ip = "The IP address must be";
        const QString mask = "The subnet mask must be";
        const QString gateway = "The gateway address must be";
        const QString id = "The device ID must be";
        const QString mac = "names no module";
        QTest::newRow("IP: an octet over 255") << "addressEdit" << QByteArray("10.77.0.300") << ip;
        QTest::newRow("IP: three octets") << "addressEdit" << QByteArray("10.77.0") << ip;
        QTest::newRow("IP: empty") << "addressEdit" << QByteArray() << ip;
        QTest::newRow("IP: a space after it") << "addressEdit" << QByteArray("10.77.0.3 ") << ip;
        QTest::newRow("IP: a name") << "addressEdit" << QByteArray("module.lan") << ip;
        // Each octet is valid by itself, but the ones do not form a single run from the left:
        // zeros stand between them.
        QTest::newRow("mask: not contiguous") << "subnetMaskEdit" << QByteArray("255.0.255.0") << mask;
        QTest::newRow("mask: ones after zeros") << "subnetMaskEdit" << QByteArray("0.255.255.255") << mask;
        QTest::newRow("mask: three octets") << "subnetMaskEdit" << QByteArray("255.255.255") << mask;
        QTest::newRow("gateway: a sign") << "gatewayEdit" << QByteArray("+10.77.0.1") << gateway;
        QTest::newRow("gateway: empty") << "gatewayEdit" << QByteArray() << gateway;
        QTest::newRow("ID: a tab") << "deviceIdEdit" << QByteArray("A\tB") << id;
        QTest::newRow("ID: a DEL") << "deviceIdEdit" << QByteArray("A\x7F") << id;
        QTest::newRow("MAC: the all-ones address") << "macEdit" << QByteArray("FF-FF-FF-FF-FF-FF") << mac;
        QTest::newRow("MAC: none") << "macEdit" << QByteArray() << mac;
        // The command format fills unused space with 0xFF, so a field of that byte alone holds no
        // address. Seventeen bytes is the length of a MAC address written with dashes.
        QTest::newRow("MAC: only 0xFF") << "macEdit" << QByteArray(17, '\xFF') << mac;
        QTest::newRow("MAC: only spaces") << "macEdit" << QByteArray(12, ' ') << mac;
    }

    void malformedFieldsKeepTheDialogOpen()
    {
        QFETCH(QString, field);
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        // The MAC field is hidden in the dialog, so a bad value can come from the module's reply
        // but not from typing. These rows therefore put it into the reply, while the others edit
        // the open dialog.
        const bool mac = field == "macEdit";
        protocol::ReplyFields module = {"A1", "192.168.0.20", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55", ""};
        if (mac)
            module.mac = text.toStdString(); // the module's own, from its reply
        deliver(protocol::buildDiscoveryReply(module));
        clickRow(mainWindow().controls().deviceList, 0);

        bool keptOpen = false;
        bool marked = false;
        QString said;
        whenModalOpens([&] {
            devices::IpSetupDialog* dialog = ipSetupDialog();
            auto* edit = dialog->findChild<QLineEdit*>(field);
            // Kept so that the same dialog can be mended by restoring the text, which proves that
            // the refusal was due to this field.
            const QString before = edit->text();
            if (!mac)
                edit->setText(platform::fromWire(text.toStdString()));
            dialog->updateButton->click();
            // The dialog has to be the same object and still visible; a new one opened in its
            // place would not count.
            keptOpen = ipSetupDialog() == dialog && dialog->isVisible();
            said = dialog->problemLabel->text();
            // A marked field has the problem text as its tooltip and a background colour other
            // than the dialog's. The MAC rows are exempt, as their field cannot be seen.
            marked = mac || (edit->toolTip() == said &&
                             edit->palette().color(QPalette::Base) != dialog->palette().color(QPalette::Base));
            if (mac) {
                dialog->cancelButton->click();
                return;
            }
            edit->setText(before); // mended: now it goes
            dialog->updateButton->click();
        });
        mainWindow().controls().setupIpAction->trigger();
        QVERIFY(keptOpen);
        QVERIFY2(said.contains(problem), qPrintable(said));
        QVERIFY(marked);
        // Waited for, as the dialog object may outlive the call that opened it by a few turns of
        // the event loop.
        QTRY_VERIFY(!ipSetupDialog());
        if (mac) {
            QTest::qWait(300); // time for a stray command to arrive
            QVERIFY(m_ear->heard().empty());
            // Cancel leaves the row in the list, whereas a command that is sent empties it.
            QCOMPARE(mainWindow().controls().deviceList->rowCount(), 1);
            return;
        }
        // With the field mended, the command carries the module's own values unchanged.
        QCOMPARE(waitForCommand(0),
                 protocol::buildIpSetupCommand({module.id, module.ip, module.mask, module.gateway, module.mac}));
        QTest::qWait(300);
        QCOMPARE(m_ear->heard().size(), std::size_t(1)); // the first press sent nothing
    }

    // An emptied device ID goes out as twenty 0xFF bytes, and a MAC text in any of
    // the usual spellings goes out as it came, with 0xFF after it.
    void anEmptyIdAndTheModulesOwnMacAreSent_data()
    {
        QTest::addColumn<QByteArray>("mac");
        QTest::newRow("12 hex digits") << QByteArray("001122334455");
        QTest::newRow("colons, small letters") << QByteArray("00:1a:22:33:44:55");
        // Not a MAC address by the usual rules, but the module must recognise its own text, so it
        // is sent back byte for byte.
        QTest::newRow("a form of its own") << QByteArray("AA-0C");
    }

    void anEmptyIdAndTheModulesOwnMacAreSent()
    {
        QFETCH(QByteArray, mac);
        const std::string macText = mac.toStdString();
        deliver(protocol::buildDiscoveryReply({"A1", "192.168.0.20", "255.255.255.0", "192.168.0.1", macText, ""}));
        clickRow(mainWindow().controls().deviceList, 0);
        // This start value shows whether the lambda ran at all: it must have been replaced by an
        // empty text at the end.
        QString said = "<not pressed>";
        whenModalOpens([&] {
            ipSetupDialog()->deviceIdEdit->clear();
            ipSetupDialog()->updateButton->click();
            // Looked up again because a successful press closes the dialog. An empty text means
            // that no problem was named.
            said = ipSetupDialog() ? ipSetupDialog()->problemLabel->text() : QString();
        });
        mainWindow().controls().setupIpAction->trigger();
        QCOMPARE(said, QString());

        const auto ff = [](std::size_t count) { return std::string(count, '\xFF'); };
        // Fields are 20 bytes wide and filled up with 0xFF. "AA-0C" has 5 characters and gets 15
        // fill bytes, the form with colons has 17 and gets 3.
        const std::string macField = macText + ff(20 - macText.size());
        // Written out by hand instead of calling buildIpSetupCommand, so the layout is checked
        // independently. After the 10 bytes of the header come six fields of 20: ID, IP address
        // (12 + 8), mask (13 + 7), gateway (11 + 9) and the MAC address twice, 130 bytes in all.
        const std::string expected = std::string("zemta_01:\n") + ff(20) + "192.168.0.20" + ff(8) + "255.255.255.0" +
                                     ff(7) + "192.168.0.1" + ff(9) + macField + macField;
        QCOMPARE(expected.size(), protocol::kCommandSize);
        QCOMPARE(waitForCommand(0), expected);
        QCOMPARE(mainWindow().controls().deviceList->rowCount(), 0);
    }

    // A full 20-byte device ID shows with its address run on behind it: the ID's
    // own bytes are what is sent, and what is checked.
    void aFullLengthIdIsCheckedAsSent()
    {
        // Exactly 20 characters, so the field has no fill byte left to mark where the ID ends.
        const std::string id = "ABCDEFGHIJKLMNOPQRST";
        deliver(protocol::buildDiscoveryReply(
            {id, "192.168.0.20", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55", ""}));
        clickRow(mainWindow().controls().deviceList, 0);
        QString shownId;
        whenModalOpens([&] {
            shownId = ipSetupDialog()->deviceIdEdit->text();
            ipSetupDialog()->updateButton->click();
        });
        mainWindow().controls().setupIpAction->trigger();
        QCOMPARE(shownId, QString::fromStdString(id + "192.168.0.20"));
        // The ID starts at offset 10, behind "zemta_01:\n". The dialog showed 32 characters, the
        // ID and the 12 of the address, but the command must hold the 20 of the ID.
        QCOMPARE(waitForCommand(0).substr(10, 20), id);
    }

    void updateBroadcastsTheCommandAndEmptiesTheFirstListOnly()
    {
        // The 0xFF in the middle is also the fill byte, so this checks that an ID is not cut off
        // at the first one.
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
        // Checks the expected value itself: the four bytes of the ID must sit unchanged behind the
        // 10-byte header.
        QCOMPARE(expected.substr(10, 4), id);
        QCOMPARE(mainWindow().controls().deviceList->rowCount(), 0);
        // The second list keeps its row, so the module can still be chosen there as a firmware
        // target.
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
            // The hidden field still carries the module's MAC address, which the command needs.
            QVERIFY(ipSetupDialog()->macEdit->isHidden() && ipSetupDialog()->macLabel->isHidden());
            QCOMPARE(ipSetupDialog()->macEdit->text(), QStringLiteral("00-11-22-33-44-55"));
            // Return must not press a button and so send a command; Escape must not close the
            // dialog. Both keys go to the dialog itself, not to a field.
            QTest::keyClick(ipSetupDialog(), Qt::Key_Return);
            QTest::keyClick(ipSetupDialog(), Qt::Key_Escape);
            stillOpen = ipSetupDialog() && ipSetupDialog()->isVisible();
            // Twenty characters are typed and the field ends up with 18. The limit holds for
            // typing; text set by the program may be longer, as the test with the full-length ID
            // shows.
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
        // The page has to be shown before the click, as the second list lies on it and its row
        // positions count only once it is visible.
        mainWindow().controls().pages->setCurrentWidget(mainWindow().controls().firmwarePage);
        clickRow(mainWindow().controls().updateList, 0);
        QCOMPARE(mainWindow().controls().targetAddressEdit->text(), QStringLiteral("192.168.0.20"));
        // Unlike the first list, the second keeps image 4 on a selected row. The selection shows
        // in the target address, which a click below the rows clears.
        QCOMPARE(mainWindow().controls().updateList->imageIndex(mainWindow().controls().updateList->row(0)), 4);
        clickAt(mainWindow().controls().updateList, belowTheRows(mainWindow().controls().updateList));
        QVERIFY(mainWindow().controls().targetAddressEdit->text().isEmpty());
    }

    void searchAndIpSetupWithSimulatedModules()
    {
        // The simulator runs in-process (its modules on threads in their namespaces).
        modsim::SimOptions options;
        options.lan = QString::fromStdString(host().lan().hostNamespace()).chopped(5).toStdString();
        options.count = 3;
        // The placeholder becomes the module's number, which gives SIM-1 to SIM-3.
        options.id = "SIM-{i}";
        modsim::DatagramLog log;
        modsim::Simulator simulator(modsim::moduleConfigs(options), log);
        simulator.start();

        mainWindow().controls().searchButton->click();
        // The replies come over the virtual LAN from other threads, so the rows appear some time
        // after the click.
        QTRY_COMPARE(mainWindow().controls().deviceList->rowCount(), 3);
        QCOMPARE(captions(mainWindow().controls().deviceList), QStringList({"SIM-1", "SIM-2", "SIM-3"}));

        // Row 1 is SIM-2, as the captions are sorted. The expected command below therefore carries
        // the MAC address ending in 02.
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
        // The renamed module now sorts first, since N comes before S, and its new address is
        // looked for in row 0.
        QCOMPARE(captions(mainWindow().controls().deviceList), QStringList({"NEW-2", "SIM-1", "SIM-3"}));
        QCOMPARE(platform::SortedListView::module(mainWindow().controls().deviceList->row(0)).ip,
                 std::string("10.99.0.99"));
    }

    // Simulated modules 1 to 3 with these reply fields, answering a search.
    std::unique_ptr<modsim::Simulator>
    simulateModules(const std::function<void(std::vector<modsim::ModuleConfig>&)>& edit)
    {
        // Although it stands among the slots, Qt Test does not run this as a test, because it
        // takes a parameter and returns a value.
        modsim::SimOptions options;
        options.lan = host().lan().name();
        options.count = 3;
        options.id = "SIM-{i}";
        std::vector<modsim::ModuleConfig> modules = modsim::moduleConfigs(options);
        // The changes have to be made before the simulator is built from the list. Later edits to
        // this local vector would come too late.
        edit(modules);
        auto simulator = std::make_unique<modsim::Simulator>(modules, m_simulatorLog);
        simulator->start();
        // The caller owns the simulator and must keep it for as long as the modules should answer;
        // dropping the result would end them at once.
        return simulator;
    }

    // Two modules with one factory address and one outside the adapter's subnet:
    // all listed, each marked, each tooltip naming its adapter and what helps.
    void conflictingModulesAreListedAndMarked()
    {
        // SIM-1 and SIM-2 share one address inside the adapter's subnet, and SIM-3 gets an address
        // and a gateway outside it, so both kinds of conflict show up in one search.
        const auto simulator = simulateModules([](std::vector<modsim::ModuleConfig>& modules) {
            modules[0].identity.ip = modules[1].identity.ip = "10.99.0.50";
            modules[2].identity.ip = "192.168.1.20";
            modules[2].identity.gateway = "192.168.1.1";
        });
        const app::MainWindowControls& c = mainWindow().controls();
        c.searchButton->click();
        QTRY_COMPARE(c.deviceList->rowCount(), 3);
        const QString adapter = "Answered on eth0 (10.99.0.1)";
        const QString shared = "Two modules answer as 10.99.0.50: give one of them another address";
        const QString outside = "192.168.1.20 is outside the subnet of eth0 (10.99.0.1/255.255.255.0): its page and "
                                "the firmware server may not reach it; give it an address in that subnet";
        // In row order, SIM-1 to SIM-3. The first line of each tooltip names the adapter, the
        // second the conflict.
        const QStringList expected[] = {{adapter, shared}, {adapter, shared}, {adapter, outside}};
        // The usual image of a row that is not selected. A conflict changes the icon, so the
        // pixels of each row's icon must differ from it.
        const QImage plain = c.rowImages[4].pixmap(16, 16).toImage();
        for (platform::SortedListView* list : {c.deviceList, c.updateList})
            for (int row = 0; row < 3; ++row) {
                QCOMPARE(list->row(row)->toolTip(1).split('\n'), expected[row]);
                QVERIFY(list->row(row)->icon(0).pixmap(16, 16).toImage() != plain);
            }
    }

    // Two modules with one MAC address: an IP setup command would reach both, so
    // none is sent, and the box names both rows.
    void setupIpToASharedMacIsRefused()
    {
        const auto simulator = simulateModules([](std::vector<modsim::ModuleConfig>& modules) {
            modules[0].identity.mac = modules[1].identity.mac = "00-1A-2B-00-00-77";
        });
        const app::MainWindowControls& c = mainWindow().controls();
        c.searchButton->click();
        QTRY_COMPARE(c.deviceList->rowCount(), 3);
        // SIM-2, one of the two that share the address. Its row can be selected as usual; the
        // refusal comes when the command is triggered.
        clickRow(c.deviceList, 1);
        c.setupIpAction->trigger();
        QVERIFY(!ipSetupDialog());
        QCOMPARE(host().errors.size(), 1);
        QCOMPARE(host().errors[0].split('\n'),
                 QStringList({"2 modules answer as 00-1A-2B-00-00-77: a command to one reaches them all, so nothing "
                              "was sent. Give each module an address of its own, or connect one at a time:",
                              "ID SIM-1, IP 10.99.0.11, MAC 00-1A-2B-00-00-77",
                              "ID SIM-2, IP 10.99.0.12, MAC 00-1A-2B-00-00-77."})); // the box ends with a full stop
        host().clearErrors();
        QTest::qWait(300); // time for a stray command to arrive
        // The search request is the one datagram heard, so the refused command did not reach the
        // LAN.
        QCOMPARE(m_ear->heard(), std::vector<std::string>({"zemta_02:"}));

        // The refusal concerns the shared address alone: with the same modules still listed, SIM-3
        // can be set up.
        clickRow(c.deviceList, 2); // SIM-3's MAC address is its own
        whenModalOpens([&] { ipSetupDialog()->updateButton->click(); });
        c.setupIpAction->trigger();
        QCOMPARE(waitForCommand(1).substr(0, 9), std::string("zemta_01:"));
    }

    void repliesAreListedInTheirOrderOfArrivalByUnicastOrBroadcast()
    {
        // Rows of equal caption keep their order of arrival; only the MAC addresses tell them apart.
        ReplySender module(host().lan(), 1);
        // The sender goes through these in turn: n = 0 and 2 go to the host's address, 1 to the
        // general broadcast and 3 to the directed one. Neighbouring replies thus take different
        // ways in, and a receiver that handled one way ahead of another would mix up the order.
        const std::string destinations[] = {VirtualLan::hostAddress(), "255.255.255.255", VirtualLan::hostAddress(),
                                            VirtualLan::directedBroadcast()};
        QStringList sent;
        for (int n = 0; n < 40; ++n) {
            module.send(destinations[n % 4], replyWithMac("SAME", macNumbered(n)));
            sent << platform::fromWire(macNumbered(n));
        }
        platform::SortedListView* list = mainWindow().controls().deviceList;
        QTRY_COMPARE(list->rowCount(), 40);
        QStringList listed;
        for (int row = 0; row < list->rowCount(); ++row)
            listed << platform::fromWire(platform::SortedListView::module(list->row(row)).mac);
        QCOMPARE(listed, sent);
    }

    void aSearchDropsTheRepliesQueuedBeforeIt()
    {
        ReplySender module(host().lan(), 1);
        for (int n = 0; n < 300; ++n)
            module.send(VirtualLan::hostAddress(), replyWithMac("OLD", macNumbered(n)));
        QTest::qSleep(100); // queued: this thread, the UI thread, takes nothing in meanwhile
        mainWindow().controls().searchButton->click();
        // Sent after the click, so it answers the new search. It has the MAC address of the first
        // old reply and must be listed all the same.
        module.send(VirtualLan::hostAddress(), replyWithMac("NEW", macNumbered(0)));
        QTRY_COMPARE(mainWindow().controls().deviceList->rowCount(), 1);
        // Gives any old reply still on its way the time to show up as a second row.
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
        // The flood and the genuine reply come from different modules, hence two senders.
        ReplySender flood(host().lan(), 1);
        ReplySender genuine(host().lan(), 2);
        // In the distinct case the MAC addresses run from number 0 to 29999, which ends in 75-2F.
        // In the other case all replies are byte for byte the same.
        for (int n = 0; n < kBurst; ++n)
            flood.send(VirtualLan::hostAddress(), replyWithMac("FLOOD", macNumbered(distinct ? n : 0)));
        genuine.send(VirtualLan::hostAddress(), replyWithMac("GENUINE", "00-1A-2B-00-00-02"));
        QElapsedTimer sinceBurst;
        sinceBurst.start();

        // The goal is 2 s; this bound only catches a backlog that never clears. The
        // event loop is served without the pauses of QTest::qWait, as the program's own runs.
        const QTextDocument* log = mainWindow().controls().replyLog->document();
        // Looks at the last line of the log and not at the lists, because a full list may have no
        // room for the genuine module. That reply is sent last, so its line is the final one.
        auto takenIn = [&] { return log->lastBlock().text().startsWith(QStringLiteral("GENUINE")); };
        while (!takenIn() && sinceBurst.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(takenIn());
        qInfo("the genuine reply was taken in %lld ms after the burst", static_cast<long long>(sinceBurst.elapsed()));
        // Distinct replies fill both lists up to the limit and no further. Identical ones share a
        // single row, which with the genuine module makes two.
        const int rows = distinct ? static_cast<int>(discovery::AnswerList::kLimit) : 2;
        QCOMPARE(mainWindow().controls().deviceList->rowCount(), rows);
        QCOMPARE(mainWindow().controls().updateList->rowCount(), rows);
        if (!distinct)
            QCOMPARE(captions(mainWindow().controls().deviceList), QStringList({"FLOOD", "GENUINE"}));
    }

    void aSetupPageLibraryThatCannotBeLoadedIsReported()
    {
        deliver(replyFor("A1"));
        clickRow(mainWindow().controls().deviceList, 0);
        // The path is a setting of the whole process. It is put back right after the trigger,
        // before the first check, because a failing check leaves the test at once and would keep
        // the bad path for the tests that follow.
        setuppage::setup_page_library::setPath(QStringLiteral("/nonexistent/setup-page.so"));
        mainWindow().controls().setupPageAction->trigger();
        setuppage::setup_page_library::setPath({});
        QCOMPARE(host().errors.size(), 1);
        QVERIFY2(host().errors.front().startsWith("The setup page window cannot be loaded: "),
                 qPrintable(host().errors.front()));
        host().clearErrors();
        mainWindow().controls().searchButton->click(); // the program goes on
        QCOMPARE(mainWindow().controls().deviceList->rowCount(), 0);
    }

    // Last: every search, selection and dialog above ran without the browser engine.
    void theBrowserEngineIsNeverLoaded()
    {
        // Must stay the last slot: Qt Test runs the slots in order of declaration, and the check
        // covers just what ran before it. The test above asks for a library file that does not
        // exist, so it maps nothing whose name would match.
        QVERIFY(!loaded("libQt6WebEngine"));
        QVERIFY(!loaded("setup-page"));
    }
};

// The test class is declared in a .cpp file, so the code that moc generates for it has to be
// included below, after the full class definition.
ZDV_GUI_TEST_MAIN(DevicesTest)

#include "DevicesTest.moc"
