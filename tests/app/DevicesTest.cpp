// Search, the device lists, selection, the context menu and the IP setup dialog,
// driven offscreen in a private virtual LAN.
#include "GuiTestMain.h"
#include "Commands.h"
#include "DiscoveryReply.h"
#include "ErrorBox.h"
#include "DatagramLog.h"
#include "Latin1.h"
#include "Options.h"
#include "Simulator.h"
#include "TListView.h"
#include "Unit1.h"
#include "SetupPageLibrary.h"
#include "Unit3.h"
#include "VirtualLan.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <optional>
#include <mutex>

namespace {

// Drives a TForm1 window as a user would, with replies either handed straight to its UDP handler
// or sent by simulated modules. What the window broadcasts is caught by a listener in a module's
// namespace and compared by its position among the datagrams heard. A new listener and window are
// made for each test. After the test both are destroyed and leftover error texts fail it, so a
// test that expects an error must clear the list itself. Helpers such as this one build replies
// with fixed network settings, so tests name just the ID and, where it matters, the address.
std::string replyFor(const std::string& id, const std::string& ip = "192.168.0.20")
{
    return mgmt::buildDiscoveryReply({id, ip, "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55", ""});
}

// What the modules would hear: every datagram broadcast to the client port.
class ModuleEar {
public:
    explicit ModuleEar(const VirtualLan& lan)
    {
        // The read handler runs on the server's thread and not in the test's event loop, which is
        // why m_heard is locked.
        m_server.ThreadedEvent = true;
        m_server.OnUDPRead = [this](TIdUDPServer&, TStream& data, TIdSocketHandle&) {
            // Sized to the datagram before reading, so zero bytes and bytes above 127 are kept as
            // they came.
            std::string bytes(static_cast<std::size_t>(data.Size()), '\0');
            data.Read(bytes.data(), bytes.size());
            std::lock_guard lock(m_mutex);
            m_heard.push_back(bytes);
        };
        // The scope lasts to the end of the constructor, so the socket is opened inside it; a
        // socket stays in the namespace it was created in, even after the thread has left.
        NamespaceScope inModule(lan.moduleNamespace(4)); // modules 1 to 3 are for the simulator
        TIdSocketHandle& binding = m_server.AddBinding();
        binding.IP = "255.255.255.255";
        binding.Port = 8000;
        // Comes after the handler and the binding are set, since from here on datagrams can
        // arrive.
        m_server.SetActive(true);
    }
    // Returns a copy, so callers can look through it without the lock while more datagrams come
    // in.
    std::vector<std::string> heard()
    {
        std::lock_guard lock(m_mutex);
        return m_heard;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_heard;
    // Declared last and so destroyed first, before the mutex and the list its handler uses.
    TIdUDPServer m_server;
};

// The five columns are ID, address, subnet mask, gateway and MAC address.
QStringList rowTexts(TListView* list, int row)
{
    QTreeWidgetItem* item = list->Item(row);
    QStringList texts;
    for (int column = 0; column < 5; ++column)
        texts << item->text(column);
    return texts;
}

// Whether a library whose file name holds this text is loaded into the process.
bool loaded(const char* name)
{
    // Linux lists the files mapped into the process here, shared libraries included. If the list
    // cannot be opened the answer is false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

QStringList captions(TListView* list)
{
    QStringList result;
    for (int i = 0; i < list->Count(); ++i)
        result << list->Item(i)->text(0);
    return result;
}

} // namespace

class DevicesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<VirtualLan> m_lan;
    std::unique_ptr<NamespaceScope> m_inHost;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<ModuleEar> m_ear;
    // Filled by the presenter set in initTestCase, emptied by init and compared with an empty list
    // in cleanup.
    QStringList m_errors;

    TForm1& form() { return *m_form; }

    // Calls the read handler directly on the test's thread, so its effects can be checked as soon
    // as this returns, with no socket or wait involved.
    void deliver(const std::string& datagram)
    {
        TMemoryStream data(datagram);
        TIdSocketHandle binding;
        form().IdUDPServer1UDPRead(form().IdUDPServer1, data, binding);
    }

    // Clicks a point of a list's rows area with the real pointer there.
    void clickAt(TListView* list, QPoint point, Qt::MouseButton button = Qt::LeftButton)
    {
        // QTest's click sends events but leaves the pointer where it is, and the window tracks the
        // row under the real pointer, so the pointer is moved first.
        QCursor::setPos(list->viewport()->mapToGlobal(point));
        QTest::mouseClick(list->viewport(), button, {}, point);
    }
    void clickRow(TListView* list, int row)
    {
        clickAt(list, list->visualItemRect(list->Item(row)).center());
    }
    // Five pixels above the lower edge, which is free of rows as long as the list holds just a
    // few.
    QPoint belowTheRows(TListView* list) { return {60, list->viewport()->height() - 5}; }

    // Runs inspect on the next modal window, which it must close.
    void whenModalOpens(std::function<void()> inspect)
    {
        // Must be called before the action that opens the dialog, because that call does not
        // return until the dialog closes. The timer then fires inside the dialog's own event loop.
        QTimer::singleShot(0, this, [inspect] {
            inspect();
            if (QWidget* modal = QApplication::activeModalWidget()) // also after a failed check
                modal->close();
        });
    }

    // The index counts from 0 over all datagrams heard since init, search requests included.
    std::string waitForCommand(std::size_t index)
    {
        (void)QTest::qWaitFor([&] { return m_ear->heard().size() > index; }, 5000);
        const auto heard = m_ear->heard();
        // The placeholder makes a missing command show up as a readable mismatch instead of an
        // index out of range.
        return heard.size() > index ? heard[index] : std::string("<nothing heard>");
    }

private slots:
    void initTestCase()
    {
        if (const auto why = VirtualLan::unavailableReason())
            QSKIP(why->c_str());
        // One module more than the simulator uses; the fourth namespace is for the listener.
        m_lan = std::make_unique<VirtualLan>(4);
        m_inHost = std::make_unique<NamespaceScope>(m_lan->hostNamespace());
        // Error texts are collected instead of shown, since a modal box would stop the test until
        // somebody closed it.
        ErrorBox::setPresenter([this](const QString&, const QString& text) { m_errors << text; });
    }

    void cleanupTestCase()
    {
        // The presenter captured this object, so it is taken out before the object goes.
        ErrorBox::setPresenter({});
        m_inHost.reset();
        m_lan.reset();
    }

    void init()
    {
        m_errors.clear();
        // Made before the window, so the listener is ready for the first datagram the window
        // sends.
        m_ear = std::make_unique<ModuleEar>(*m_lan);
        m_form = std::make_unique<TForm1>();
        form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&form()));
        // Parks the pointer outside the window, so that no row lies under it until a test clicks
        // one.
        QCursor::setPos(form().mapToGlobal(QPoint(-50, -50)));
    }

    void cleanup()
    {
        m_form.reset();
        m_ear.reset();
        // Compared after the window is destroyed, so errors raised while it closes count too.
        QCOMPARE(m_errors, QStringList());
    }

    void aReplyBecomesARowInBothLists()
    {
        deliver(replyFor("A1"));
        for (TListView* list : {form().ListView1, form().ListView2}) {
            QCOMPARE(list->Count(), 1);
            QCOMPARE(rowTexts(list, 0),
                     QStringList({"A1", "192.168.0.20", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55"}));
            // A row that is not selected has image 4; in the first list a selected one has image
            // 3.
            QCOMPARE(list->ImageIndex(list->Item(0)), 4);
            QVERIFY(list->RowSelect());
        }
        // The reply's lines end in CR LF, while a text edit hands its text back with LF alone, so
        // the expected text is converted.
        QCOMPARE(form().Memo2->toPlainText(), fromWire(mgmt::replyText(replyFor("A1"))).replace("\r\n", "\n"));
        deliver(replyFor("A1"));
        QCOMPARE(form().ListView1->Count(), 2); // no de-duplication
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
        // The lists take the locale's collation when they are made: make the window anew in it.
        QFETCH(QString, locale);
        // A default-constructed QLocale takes the present default, which is thus saved before the
        // test changes it.
        const QLocale suiteLocale;
        // Puts the locale back even when a failed check leaves the function early.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(suiteLocale); });
        m_form.reset();
        QLocale::setDefault(QLocale(locale));
        m_form = std::make_unique<TForm1>();

        deliver(replyFor("B2"));
        deliver(replyFor("A7"));
        QCOMPARE(captions(form().ListView1), QStringList({"A7", "B2"}));
        QCOMPARE(captions(form().ListView2), QStringList({"A7", "B2"}));

        deliver(replyFor("")); // an empty ID stays last until the next sort
        QCOMPARE(captions(form().ListView1), QStringList({"A7", "B2", ""}));
        deliver(replyFor("a3"));
        // The next reply with an ID sorts the whole list, which moves the empty ID to the front.
        // That a3 stands before A7 shows that letter case does not decide: by byte value a3 would
        // come after B2.
        QCOMPARE(captions(form().ListView1), QStringList({"", "a3", "A7", "B2"}));

        deliver(replyFor("A7", "10.0.0.2")); // equal captions keep the order they came in
        deliver(replyFor("A0"));
        QCOMPARE(captions(form().ListView1), QStringList({"", "A0", "a3", "A7", "A7", "B2"}));
        // Row 4 is the second of the two A7 rows and holds the address that came later.
        QCOMPARE(form().ListView1->SubItem(form().ListView1->Item(4), 0), QStringLiteral("10.0.0.2"));
    }

    void aFullDeviceIdRunsOnIntoTheAddress()
    {
        std::string reply = replyFor("");
        reply.replace(0, 20, "ABCDEFGHIJKLMNOPQRST");
        reply.replace(20, 10, "10.0.0.5\r\n");
        deliver(reply);
        QCOMPARE(rowTexts(form().ListView1, 0).mid(0, 2), QStringList({"ABCDEFGHIJKLMNOPQRST10.0.0.5", "10.0.0.5"}));
    }

    void otherDatagramsAreOnlyLogged()
    {
        deliver("zemta_02:");
        std::string zeroEarly = replyFor("A1");
        // With a zero byte at offset 100 the reply still reaches the log but is not taken as a
        // device.
        zeroEarly[100] = '\0';
        deliver(zeroEarly);
        QCOMPARE(form().ListView1->Count(), 0);
        QVERIFY(form().Memo2->toPlainText().startsWith("zemta_02:\nA1\n"));
        // Covers slots 20 to 119; neither datagram may have changed one of them.
        QVERIFY(std::all_of(form().m_slots.begin() + 20, form().m_slots.begin() + 120,
                            [](unsigned char b) { return b == 0; }));
    }

    void aSearchEmptiesTheListsAndBroadcastsTheRequest()
    {
        deliver(replyFor("A1"));
        // Set by hand, so the check below can see that the search resets it.
        form().m_finalSeen = true;
        form().BitBtn1->click();
        QCOMPARE(form().ListView1->Count(), 0);
        QCOMPARE(form().ListView2->Count(), 0);
        QVERIFY(form().Memo2->toPlainText().isEmpty());
        QVERIFY(!form().m_finalSeen);
        QVERIFY(std::all_of(form().m_slots.begin() + 20, form().m_slots.begin() + 120,
                            [](unsigned char b) { return b == 0; }));
        QCOMPARE(waitForCommand(0), std::string("zemta_02:"));
    }

    void enterSearchesOnTheDevicePageOnly()
    {
        // A search empties this memo, so a marker that is still there shows that Return started
        // none.
        form().Memo2->setPlainText("marker");
        form().PageControl1->setCurrentWidget(form().TabSheet2);
        QTest::keyClick(&form(), Qt::Key_Return);
        QCOMPARE(form().Memo2->toPlainText(), QStringLiteral("marker"));
        form().PageControl1->setCurrentWidget(form().TabSheet1);
        QTest::keyClick(&form(), Qt::Key_Return);
        QVERIFY(form().Memo2->toPlainText().isEmpty());
    }

    void selectingARowMarksItAndEnablesTheMenu()
    {
        deliver(replyFor("A1", "192.168.0.20"));
        deliver(replyFor("B1", "192.168.0.21"));
        TListView* list = form().ListView1;
        std::vector<std::pair<QString, bool>> events;
        // The window's own handler is kept and called from the recorder, so the row images and the
        // menu still change as they normally do.
        const auto handler = list->OnSelectItem;
        list->OnSelectItem = [&](TListView* sender, QTreeWidgetItem* item, bool selected) {
            events.emplace_back(item->text(0), selected);
            handler(sender, item, selected);
        };

        clickRow(list, 0);
        QCOMPARE(list->ImageIndex(list->Item(0)), 3);
        QVERIFY(form().SetupIP1->isEnabled() && form().MoreDetailSetu1->isEnabled());
        QCOMPARE(form().m_selectedIP, std::string("192.168.0.20"));
        QCOMPARE(form().Label3->text(), QStringLiteral("192.168.0.20"));
        QCOMPARE(form().Label4->text(), QStringLiteral("12"));
        QCOMPARE(form().m_itemUnderCursor, list->Item(0));

        clickRow(list, 1);
        QCOMPARE(list->ImageIndex(list->Item(0)), 4);
        QCOMPARE(list->ImageIndex(list->Item(1)), 3);
        QVERIFY(form().SetupIP1->isEnabled());
        QCOMPARE(form().m_selectedIP, std::string("192.168.0.21"));
        QCOMPARE(form().m_selectedIndex, 1);

        // A click on the empty area deselects the row and disables the menu, yet the last selected
        // address is kept, as the check below shows.
        clickAt(list, belowTheRows(list));
        QCOMPARE(list->ImageIndex(list->Item(1)), 4);
        QVERIFY(!form().SetupIP1->isEnabled() && !form().MoreDetailSetu1->isEnabled());
        QVERIFY(!form().m_itemUnderCursor);
        QCOMPARE(form().m_selectedIP, std::string("192.168.0.21"));

        // A change of selection reports the old row as deselected before the new one as selected,
        // and the last click adds just B1's deselection.
        const std::vector<std::pair<QString, bool>> expected = {
            {"A1", true}, {"A1", false}, {"B1", true}, {"B1", false}};
        QCOMPARE(events, expected);
    }

    void theMenuOpensOnARightClickAndOnTheMenuKey()
    {
        deliver(replyFor("A1"));
        TListView* list = form().ListView1;
        // A right-click is a press (which selects) and a context menu event, as the platform sends them.
        auto openMenu = [&](QContextMenuEvent::Reason reason, QPoint point) {
            bool enabled = false;
            bool opened = false;
            // Queued before the event is sent, because the open menu can hold up the code below
            // until it is closed from here.
            QTimer::singleShot(0, this, [&] {
                opened = QTest::qWaitFor([&] { return QApplication::activePopupWidget() == form().PopupMenu1; });
                enabled = form().SetupIP1->isEnabled() && form().MoreDetailSetu1->isEnabled();
                form().PopupMenu1->close();
            });
            if (reason == QContextMenuEvent::Mouse)
                clickAt(list, point, Qt::RightButton);
            QContextMenuEvent event(reason, point, list->viewport()->mapToGlobal(point));
            QApplication::sendEvent(list->viewport(), &event);
            // An empty result means that the menu never opened, which is different from a menu
            // that opened with its entries disabled.
            return opened ? std::optional<bool>(enabled) : std::nullopt;
        };

        QCOMPARE(openMenu(QContextMenuEvent::Mouse, belowTheRows(list)), std::optional<bool>(false));
        QCOMPARE(openMenu(QContextMenuEvent::Mouse, list->visualItemRect(list->Item(0)).center()),
                 std::optional<bool>(true));
        QCOMPARE(list->ImageIndex(list->Item(0)), 3);
        // The point (5, 5) has no part in choosing a row here: the entries are enabled because the
        // right-click before left the row selected.
        QCOMPARE(openMenu(QContextMenuEvent::Keyboard, QPoint(5, 5)), std::optional<bool>(true));
    }

    void keyboardSelectionAwayFromThePointerLeavesTheCommandsIdle()
    {
        deliver(replyFor("A1"));
        TListView* list = form().ListView1;
        list->setFocus();
        // NoUpdate makes the row current without selecting it, so it is the Space key that
        // selects.
        list->setCurrentItem(list->Item(0), 0, QItemSelectionModel::NoUpdate);
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(form().SetupIP1->isEnabled());
        QVERIFY(!form().m_itemUnderCursor);
        // The entries are enabled by the selection, but no row was under the pointer, so
        // triggering them opens neither window.
        form().SetupIP1->trigger();
        form().MoreDetailSetu1->trigger();
        QVERIFY(!Form3);
        QVERIFY(!loaded("setup-page")); // no setup page window was asked for
    }

    void theMenuKeepsItsStateAcrossASearch()
    {
        deliver(replyFor("A1", "192.168.0.20"));
        clickRow(form().ListView1, 0);
        // The search removes the rows but not the selection state: the menu entry stays enabled
        // and the address stays known.
        form().BitBtn1->click();
        QVERIFY(form().SetupIP1->isEnabled());
        QCOMPARE(form().m_selectedIP, std::string("192.168.0.20"));
    }

    void setupIpFillsFromTheRowAtTheRecordedPosition()
    {
        deliver(replyFor("B2", "10.0.0.2"));
        // Records position 0 for B2, the row there at the time.
        clickRow(form().ListView1, 0);
        deliver(replyFor("A1", "10.0.0.1")); // sorted in above the selected row
        QCOMPARE(form().ListView1->ImageIndex(form().ListView1->Item(1)), 3);

        QString shownId;
        QString shownIp;
        whenModalOpens([&] {
            QVERIFY(Form3);
            shownId = Form3->IDEdit->text();
            shownIp = Form3->IPEdit->text();
            Form3->Button2->click();
        });
        form().SetupIP1->trigger();
        // The dialog reads the row now at position 0, which is A1, although B2 at row 1 is still
        // the one marked as selected.
        QCOMPARE(shownId, QStringLiteral("A1"));
        QCOMPARE(shownIp, QStringLiteral("10.0.0.1"));
        // Form3 may become null a little after the dialog has closed, so the check is repeated
        // while events run.
        QTRY_VERIFY(!Form3);
        QVERIFY(m_ear->heard().empty()); // Cancel sends nothing
        QCOMPARE(form().ListView1->Count(), 2);
    }

    void setupIpOnAnEmptiedListOpensEmpty()
    {
        deliver(replyFor("A1"));
        clickRow(form().ListView1, 0);
        // The recorded position 0 now points past the end of the list, and the dialog must cope
        // with that by opening with empty fields.
        form().BitBtn1->click();
        bool empty = false;
        whenModalOpens([&] {
            empty = Form3->IDEdit->text().isEmpty() && Form3->MACEdit->text().isEmpty();
            Form3->Button2->click();
        });
        form().SetupIP1->trigger();
        QVERIFY(empty);
    }

    void updateBroadcastsTheCommandAndEmptiesTheFirstListOnly()
    {
        std::string id = "A\xE9\xFF\x80"; // bytes above 127 travel unchanged
        deliver(mgmt::buildDiscoveryReply({id, "192.168.0.20", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55", ""}));
        clickRow(form().ListView1, 0);
        whenModalOpens([&] {
            Form3->IPEdit->setText("192.168.0.30");
            Form3->Button1->click();
        });
        form().SetupIP1->trigger();

        // Just the address was edited; the other values, the hidden MAC address among them, go
        // into the command as the row had them.
        const std::string expected = mgmt::buildIpSetupCommand(
            {id, "192.168.0.30", "255.255.255.0", "192.168.0.1", "00-11-22-33-44-55"});
        QCOMPARE(waitForCommand(0), expected);
        // The ID starts at byte 10 of the command, and its four bytes are there without any
        // conversion.
        QCOMPARE(expected.substr(10, 4), id);
        QCOMPARE(form().ListView1->Count(), 0);
        QCOMPARE(form().ListView2->Count(), 1);
    }

    void theDialogHasNoDefaultOrCancelKey()
    {
        deliver(replyFor("A1"));
        clickRow(form().ListView1, 0);
        bool stillOpen = false;
        whenModalOpens([&] {
            QCOMPARE(Form3->windowTitle(), QStringLiteral("Ethernet Ip Setup"));
            QCOMPARE(Form3->Label4->text(), QStringLiteral("Gateway Address："));
            QVERIFY(Form3->MACEdit->isHidden() && Form3->Label5->isHidden());
            QCOMPARE(Form3->MACEdit->text(), QStringLiteral("00-11-22-33-44-55"));
            QTest::keyClick(Form3, Qt::Key_Return);
            QTest::keyClick(Form3, Qt::Key_Escape);
            // Read while the dialog should still be up and checked after it has closed. Form3 is
            // tested first because it is null once the dialog is gone.
            stillOpen = Form3 && Form3->isVisible();
            // The field already holds A1; of the 20 characters typed after that, just enough are
            // taken to reach 18.
            QTest::keyClicks(Form3->IDEdit, "12345678901234567890");
            QCOMPARE(Form3->IDEdit->text().size(), 18); // the typing limit
            Form3->Button2->click();
        });
        form().SetupIP1->trigger();
        QVERIFY(stillOpen);
        QVERIFY(m_ear->heard().empty());
    }

    void theSecondListShowsTheTarget()
    {
        deliver(replyFor("A1", "192.168.0.20"));
        form().PageControl1->setCurrentWidget(form().TabSheet2);
        clickRow(form().ListView2, 0);
        QCOMPARE(form().TargetIPEdit->text(), QStringLiteral("192.168.0.20"));
        // Unlike the first list, this one does not change the image of a selected row; the target
        // field shows the choice instead.
        QCOMPARE(form().ListView2->ImageIndex(form().ListView2->Item(0)), 4);
        clickAt(form().ListView2, belowTheRows(form().ListView2));
        QVERIFY(form().TargetIPEdit->text().isEmpty());
    }

    void searchAndIpSetupWithSimulatedModules()
    {
        // The simulator runs in-process (its modules on threads in their namespaces).
        SimOptions options;
        // Taking the last five characters off the host namespace's name leaves the LAN's name,
        // which the simulator needs.
        options.lan = QString::fromStdString(m_lan->hostNamespace()).chopped(5).toStdString();
        options.count = 3;
        options.id = "SIM-{i}";
        // Declared before the simulator, which uses it, and so destroyed after it.
        DatagramLog log;
        Simulator simulator(moduleConfigs(options), log);
        simulator.start();

        form().BitBtn1->click();
        // The answers come over the virtual network, so the rows appear while the retry runs the
        // event loop.
        QTRY_COMPARE(form().ListView1->Count(), 3);
        QCOMPARE(captions(form().ListView1), QStringList({"SIM-1", "SIM-2", "SIM-3"}));

        clickRow(form().ListView1, 1);
        whenModalOpens([&] {
            Form3->IDEdit->setText("NEW-2");
            Form3->IPEdit->setText("10.99.0.99");
            Form3->Button1->click();
        });
        form().SetupIP1->trigger();
        // Row 1 is SIM-2, whose MAC address ends in 02. The module is told its new ID and address,
        // while mask, gateway and MAC address stay as it reported them.
        const std::string expected = mgmt::buildIpSetupCommand(
            {"NEW-2", "10.99.0.99", "255.255.255.0", "10.99.0.1", "00-1A-2B-00-00-02"});
        QCOMPARE(waitForCommand(1), expected); // after the search request

        form().BitBtn1->click();
        QTRY_COMPARE(form().ListView1->Count(), 3);
        // The second search shows that the module took the settings: it answers as NEW-2, which
        // sorts before the SIM rows.
        QCOMPARE(captions(form().ListView1), QStringList({"NEW-2", "SIM-1", "SIM-3"}));
        QCOMPARE(form().ListView1->SubItem(form().ListView1->Item(0), 0), QStringLiteral("10.99.0.99"));
    }

    void aSetupPageLibraryThatCannotBeLoadedIsReported()
    {
        deliver(replyFor("A1"));
        clickRow(form().ListView1, 0);
        SetupPageLibrary::setPath(QStringLiteral("/nonexistent/setup-page.so"));
        form().MoreDetailSetu1->trigger();
        // The path is put back before the first check, so a failure cannot leave the bad path to
        // later tests.
        SetupPageLibrary::setPath({});
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.front().startsWith("The setup page window cannot be loaded: "), qPrintable(m_errors.front()));
        // The expected error has been checked; left in the list, it would fail the test in
        // cleanup.
        m_errors.clear();
        form().BitBtn1->click(); // the program goes on
        QCOMPARE(form().ListView1->Count(), 0);
    }

    // Last: every search, selection and dialog above ran without the browser engine.
    void theBrowserEngineIsNeverLoaded()
    {
        // Libraries are matched by part of their file name, so this covers the various Qt
        // WebEngine libraries at once.
        QVERIFY(!loaded("libQt6WebEngine"));
        QVERIFY(!loaded("setup-page"));
    }
};

ZDV_GUI_TEST_MAIN(DevicesTest)

#include "DevicesTest.moc"
