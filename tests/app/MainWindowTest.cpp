// The main window as it comes up, driven offscreen inside a private virtual LAN.
#include "app/MainWindow.h"
#include "ErrorBoxCollector.h"
#include "GuiTestMain.h"
#include "VirtualLan.h"
#include "platform/ErrorBox.h"
#include "platform/Latin1.h"
#include "platform/PercentGauge.h"
#include "platform/SortedListView.h"
#include "transport/NetworkErrors.h"
#include "transport/UdpSocket.h"

#include "platform/LogView.h"
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>
#include <unistd.h>

// Builds real main windows inside a private virtual LAN and checks their layout, their start-up,
// how reply datagrams reach the GUI, and how escaped errors are shown. The LAN is made once for
// the whole class, while each test that needs a window constructs its own, so start-up runs afresh
// each time. Error boxes land in one shared collector, emptied before each test, so a test sees
// only its own. The last tests need no window and check text and gauge rules directly.
class MainWindowTest : public QObject
{
    Q_OBJECT

  private:
    // Declared before m_inHost, so that even default destruction, which runs in reverse order,
    // ends the namespace scope before the LAN it came from.
    std::unique_ptr<VirtualLan> m_lan;
    std::unique_ptr<NamespaceScope> m_inHost;
    ErrorBoxCollector m_errorBoxes;

    // Sends one datagram from a socket made on the spot. The socket belongs to the network
    // namespace the thread is in at that moment, so the address is resolved there: the LAN's host
    // by default, or the bare namespace in the test that enters one.
    void sendToReplyPort(const std::string& address, const std::string& bytes)
    {
        transport::UdpSocket sender;
        sender.sendTo(address, 8002, bytes.data(), bytes.size());
    }

  private slots:
    void initTestCase()
    {
        // A skip here makes Qt Test pass over the test functions as well, so none of them has to
        // check for the LAN again.
        if (const auto why = VirtualLan::unavailableReason())
            QSKIP(why->c_str());
        m_lan = std::make_unique<VirtualLan>(0);
        m_inHost = std::make_unique<NamespaceScope>(m_lan->hostNamespace());
    }

    void cleanupTestCase()
    {
        // The scope is dropped first, because it was entered through a namespace name that m_lan
        // handed out. After a skip both pointers are empty and the resets do nothing.
        m_inHost.reset();
        m_lan.reset();
    }

    // Runs before each test function and each data row. Tests compare the whole list of errors, so
    // one left over from an earlier test would fail them.
    void init() { m_errorBoxes.clearErrors(); }

    void theWindowHasItsLayout()
    {
        app::MainWindow mainWindow;
        // Compared exactly, including the trailing space.
        QCOMPARE(mainWindow.windowTitle(), QStringLiteral("Ethernet Manager "));
        QCOMPARE(mainWindow.size(), QSize(692, 395)); // a row taller, for the firmware folder
        // Equal minimum and maximum sizes are what keep the window from being resized.
        QCOMPARE(mainWindow.minimumSize(), mainWindow.maximumSize());
        QVERIFY(!(mainWindow.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(mainWindow.controls().pages->count(), 2);
        QCOMPARE(mainWindow.controls().pages->tabText(0), QStringLiteral("Device"));
        QCOMPARE(mainWindow.controls().pages->tabText(1), QStringLiteral("Update Firmware"));
        QCOMPARE(mainWindow.controls().pages->currentWidget(), mainWindow.controls().devicePage);

        // One expected control. The name is the Qt object name by which the loop below finds the
        // widget, so renaming a widget means changing its row here.
        struct Expected {
            const char* name;
            QString text; // caption or edit text; empty: not checked
            bool visible;
        };
        const Expected controls[] = {
            {"adapterLabel", "&Network Adapter:", true},
            {"adapterBox", "", true},
            {"searchButton", "&Search Ethernet Module", true},
            {"selectedAddressLengthLabel", "Label4", false},
            {"selectedAddressLabel", "Label3", false},
            {"replyPortEdit", "8002", false},
            {"commandPortEdit", "8000", false},
            {"replyLog", "", false},
            {"hostAddressLabel", "Host IP Address：", true},
            {"hostAddressEdit", "", true},
            {"targetAddressLabel", "Target IP Address：", true},
            {"targetAddressEdit", "", true},
            {"updateButton", "Update Firmware", true},
            {"servedFolderLabel", "Firmware &Folder：", true},
            {"servedFolderEdit", "", true},
            {"chooseFolderButton", "&Choose…", true},
            {"flashGauge", "", false},
            {"transferGauge", "", false},
            {"tftpPortEdit", "69", false},
            {"driveBox", "", false},
            {"directoryList", "", false},
            {"updateLog", "", true},
            {"commandLog", "", false},
            {"searchStrip", "", true},
            {"updateStrip", "", true},
            {"deviceList", "", true},
            {"updateList", "", true},
        };
        // Selected before show() because isVisible() is true only when all ancestors are shown
        // too, and the loop below relies on that for this page.
        mainWindow.controls().pages->setCurrentWidget(mainWindow.controls().firmwarePage);
        mainWindow.show();
        for (const Expected& expected : controls) {
            auto* control = mainWindow.findChild<QWidget*>(QLatin1String(expected.name));
            QVERIFY2(control, expected.name);
            if (!expected.text.isEmpty()) {
                // Read through the property system, so labels, buttons and line edits need no
                // casts. A widget without a "text" property would give an empty string, so such
                // rows leave the text empty.
                QString text = control->property("text").toString();
                QCOMPARE(text, expected.text);
            }
            // Controls outside the firmware page may sit on the tab not shown, where isVisible()
            // is false whatever their own state. For them isHidden() is used, which tells only
            // whether the widget itself was hidden: a row expecting true needs isHidden() to be
            // false.
            const bool onShownPage = mainWindow.controls().firmwarePage->isAncestorOf(control);
            if (onShownPage)
                QVERIFY2(control->isVisible() == expected.visible, expected.name);
            else
                QVERIFY2(control->isHidden() != expected.visible, expected.name);
        }
        QVERIFY(mainWindow.controls().hostAddressEdit->isReadOnly() &&
                mainWindow.controls().targetAddressEdit->isReadOnly() && mainWindow.controls().updateLog->isReadOnly());
        QCOMPARE(mainWindow.controls().transferGauge->fillColor, QColor(Qt::blue));
        QCOMPARE(mainWindow.controls().flashGauge->fillColor, QColor(Qt::red));
        QCOMPARE(mainWindow.controls().searchButton->geometry(), QRect(504, 1, 169, 27));
        QCOMPARE(mainWindow.controls().updateButton->geometry(), QRect(296, 16, 137, 33));

        // Both lists must have the same columns. The widths add up to 140 + 3 × 130 + 150 = 680,
        // which fits the window's 692, and Fixed stops the user from dragging them.
        for (platform::SortedListView* list : {mainWindow.controls().deviceList, mainWindow.controls().updateList}) {
            QCOMPARE(list->columnCount(), 5);
            const QStringList captions = {"Device ID", "IP Address", "Subnet Mask", "Gateway Address", "MAC Address"};
            const int widths[] = {140, 130, 130, 130, 150};
            for (int i = 0; i < 5; ++i) {
                QCOMPARE(list->headerItem()->text(i), captions[i]);
                QCOMPARE(list->header()->sectionSize(i), widths[i]);
                QCOMPARE(list->header()->sectionResizeMode(i), QHeaderView::Fixed);
            }
        }
        QCOMPARE(mainWindow.controls().rowImages.size(), std::size_t(5));
        QVERIFY(!mainWindow.controls().rowImages[3].isNull() && !mainWindow.controls().rowImages[4].isNull());
        QCOMPARE(mainWindow.controls().deviceMenu->actions().size(), 4); // with a separator
        QCOMPARE(mainWindow.controls().setupIpAction->text(), QStringLiteral("Setup &IP"));
        QCOMPARE(mainWindow.controls().setupPageAction->text(), QStringLiteral("Ethernet Setup &page"));
        QCOMPARE(mainWindow.controls().exportDeviceListAction->text(), QStringLiteral("&Export List…"));
        QCOMPARE(mainWindow.controls().updateMenu->actions(),
                 QList<QAction*>{mainWindow.controls().exportUpdateListAction});
        QVERIFY(!mainWindow.firmwareUpdate().fileServing().run());     // made by a run, for the run
        QVERIFY(!mainWindow.controls().saveReportButton->isEnabled()); // no run to report on yet
        QCOMPARE(mainWindow.controls().cancelButton->text(), QStringLiteral("Cancel Update"));
        QVERIFY(!mainWindow.controls().cancelButton->isEnabled());
        QCOMPARE(mainWindow.progress().transferTimer()->interval(), 500);
        QCOMPARE(mainWindow.progress().countdownTimer()->interval(), 1000);

        // Pictures are saved only when the variable names a folder. The folder must exist already,
        // since saving a pixmap creates none and the result is not checked. The firmware page
        // comes first because it is still the current one.
        const QString shots = qEnvironmentVariable("ZDV_SCREENSHOTS");
        if (!shots.isEmpty()) {
            mainWindow.grab().save(shots + "/update-firmware-page.png");
            mainWindow.controls().pages->setCurrentWidget(mainWindow.controls().devicePage);
            mainWindow.grab().save(shots + "/device-page.png");
        }
    }

    // The counterpart of the taken-port test: here each start-up step has gone through, so the
    // host address, the first exchange slot, the listener and the firmware folder are all set,
    // while no timer runs and no error was shown.
    void startUpLeavesEverythingQuiet()
    {
        app::MainWindow mainWindow;
        QVERIFY(m_errorBoxes.errors.isEmpty());
        QCOMPARE(mainWindow.link().hostAddress, VirtualLan::hostAddress());
        QCOMPARE(mainWindow.controls().hostAddressEdit->text(), QString::fromStdString(VirtualLan::hostAddress()));
        QVERIFY(!mainWindow.controls().setupIpAction->isEnabled() &&
                !mainWindow.controls().setupPageAction->isEnabled());
        QCOMPARE(mainWindow.controls().deviceList->rowCount(), 0);
        QCOMPARE(mainWindow.controls().updateList->rowCount(), 0);
        QVERIFY(mainWindow.controls().replyLog->toPlainText().isEmpty());
        QVERIFY(mainWindow.controls().transferGauge->isHidden() && mainWindow.controls().flashGauge->isHidden());
        for (QTimer* timer : mainWindow.findChildren<QTimer*>())
            QVERIFY2(!timer->isActive(), qPrintable(timer->objectName()));
        // The first 20 bytes hold the character '0', not the value zero; everything after them is
        // zero bytes. When start-up stops at the bind, even these 20 stay zero, as the next test
        // checks.
        const std::string slot0(mainWindow.link().exchangeSlots.begin(), mainWindow.link().exchangeSlots.begin() + 20);
        QCOMPARE(slot0, std::string(20, '0'));
        QVERIFY(std::all_of(mainWindow.link().exchangeSlots.begin() + 20, mainWindow.link().exchangeSlots.end(),
                            [](unsigned char b) { return b == 0; }));
        QVERIFY(mainWindow.discovery().listening());
        QVERIFY(mainWindow.link().isOpen());
        QCOMPARE(mainWindow.controls().firmwareFolderEdit->text(), QDir::currentPath());
    }

    // Shows how far start-up gets when binding fails: the menu commands are already disabled, but
    // the steps after the bind have left no trace. The constructor still returns a usable object,
    // with the failure reported in a box.
    void aTakenReplyPortIsReportedAndStopsStartUpThere()
    {
        transport::UdpSocket secondCopy;
        // Must be bound before the window is constructed, and stay alive through the test, so that
        // the window finds the port occupied.
        secondCopy.bind(VirtualLan::hostAddress(), 8002);

        app::MainWindow mainWindow;
        // A list built from one string has one element, so this also proves that exactly one box
        // appeared.
        QCOMPARE(m_errorBoxes.titles, QStringList("Ziredozo Doreza Vivuduv"));
        QCOMPARE(m_errorBoxes.errors, QStringList("Could not bind socket. Address and port are already in use."));
        QVERIFY(!mainWindow.controls().setupIpAction->isEnabled() &&
                !mainWindow.controls().setupPageAction->isEnabled()); // step before the failure
        QVERIFY(!mainWindow.discovery().listening());
        QVERIFY(!mainWindow.link().isOpen());
        QVERIFY(mainWindow.controls().hostAddressEdit->text().isEmpty());
        QVERIFY(std::all_of(mainWindow.link().exchangeSlots.begin(), mainWindow.link().exchangeSlots.end(),
                            [](unsigned char b) { return b == 0; }));
        // Still the text from before start-up, which would have replaced it with the current
        // directory. The escaped literal stands for two backslashes.
        QCOMPARE(mainWindow.controls().firmwareFolderEdit->text(), QStringLiteral("C:\\\\zemta"));
    }

    // Constructs the window in a namespace that has nothing but loopback, so no host address is
    // found. Start-up must then go on without an error and still receive replies.
    void withoutHostAddressTheReceiverListensOnEveryAddress()
    {
        // The process id keeps the names of test runs going on at the same time apart.
        const std::string bare = "zdvbare" + std::to_string(::getpid());
        QCOMPARE(std::system(("ip netns add " + bare + " && ip -n " + bare + " link set lo up").c_str()), 0);
        {
            // Entered before the window is made, so that its sockets belong to the bare namespace.
            // At the end of the block the window goes first, then the scope, and only then is the
            // namespace deleted.
            NamespaceScope inBare(bare);
            app::MainWindow mainWindow;
            QVERIFY(m_errorBoxes.errors.isEmpty());
            QVERIFY(mainWindow.link().hostAddress.empty());
            QVERIFY(mainWindow.controls().hostAddressEdit->text().isEmpty());
            sendToReplyPort("127.0.0.1", "hello");
            QTRY_COMPARE(mainWindow.controls().replyLog->toPlainText(), QStringLiteral("hello"));
        }
        std::system(("ip netns del " + bare).c_str());
    }

    // The dialog's exec() runs a nested event loop, and the datagram must be handed over within
    // it. The handler closes the dialog itself, so an Accepted result means the hand-over happened
    // while it was open.
    void datagramsAreHandedOverWhileAModalDialogIsOpen()
    {
        app::MainWindow mainWindow;
        bool handledUnderDialog = false;
        QObject::connect(&mainWindow.discovery(), &devices::DeviceDiscovery::datagramTakenIn, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            handledUnderDialog = modal != nullptr;
            if (modal)
                static_cast<QDialog*>(modal)->accept();
        });
        QDialog dialog(&mainWindow);
        // A zero timer fires only once an event loop runs, here the one in exec(), so the datagram
        // is not sent before the dialog is up.
        QTimer::singleShot(0, &dialog, [&] { sendToReplyPort(VirtualLan::hostAddress(), "reply"); });
        // Without a hand-over this ends the dialog as Rejected, so the comparison fails instead of
        // the test hanging.
        QTimer::singleShot(5000, &dialog, &QDialog::reject); // a safety net, not a timing assertion
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(handledUnderDialog);
    }

    // Closes the window while the listener may be waiting for the GUI thread to take a datagram.
    // If closing waited for the listener in turn, the reset would hang.
    void closingTheWindowNeverWaitsOnAListenerThatWaitsOnIt()
    {
        // Held by pointer so the test can destroy it at a chosen moment and then go on to serve
        // events.
        auto mainWindow = std::make_unique<app::MainWindow>();
        int handled = 0;
        QObject::connect(&mainWindow->discovery(), &devices::DeviceDiscovery::datagramTakenIn, [&] { ++handled; });
        sendToReplyPort(VirtualLan::hostAddress(), "in flight");
        ::usleep(100 * 1000); // let the listener reach its hand-over; this thread serves no events meanwhile
        mainWindow.reset();
        QCoreApplication::processEvents(); // the stale hand-over must run nothing
        QCOMPARE(handled, 0);
    }

    // The first timer throws out of its handler into the event loop. The second, 10 ms later, can
    // set its flag only if the loop survived, and QTRY_VERIFY runs the loop in which both fire.
    void aFailureEscapingAHandlerIsShownAndTheLoopGoesOn()
    {
        bool later = false;
        QTimer::singleShot(0, [] { throw transport::SocketError(101); });
        QTimer::singleShot(10, [&] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(m_errorBoxes.titles, QStringList("Ziredozo Doreza Vivuduv"));
        QCOMPARE(m_errorBoxes.errors, QStringList("Socket Error # 101\r\nNetwork is unreachable."));
    }

    // The rows pin down the rule by the last character's code: a full stop is added only if that
    // code is above the one of '.', 0x2E. So '/' (0x2F) and letters get one, while '!' (0x21),
    // space (0x20) and '.' itself do not. An empty text has no last character and stays empty.
    void theFullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Timeout"
                                << "Timeout.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("exclamation sorts before the full stop") << "Stop!"
                                                                << "Stop!";
        QTest::newRow("space sorts before") << "not exist "
                                            << "not exist ";
        QTest::newRow("slash sorts after") << "a/"
                                           << "a/.";
        QTest::newRow("empty") << ""
                               << "";
    }

    void theFullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(platform::error_box::textFor(message), shown);
    }

    void wireTextsMapOneBytePerCharacter()
    {
        std::string everyByte;
        // Starts at 1, so the round trip covers 255 values and leaves out the zero byte.
        for (int b = 1; b < 256; ++b)
            everyByte.push_back(static_cast<char>(b));
        QCOMPARE(platform::toWire(platform::fromWire(everyByte)), everyByte);
        QCOMPARE(platform::fromWire("\xE9"), QStringLiteral("é"));
        // U+0100 is the first code past the single-byte range, which makes it the boundary case.
        QCOMPARE(platform::toWire(QStringLiteral("A\u0100\u2014")), std::string("A??")); // no single byte: "?"
    }

    // The steps build on one another, since the gauge keeps its maximum and progress between them.
    // The first clamp, 150 to 100, shows the maximum it starts with.
    void theGaugeShowsAWholeClampedPercentage()
    {
        platform::PercentGauge gauge;
        gauge.setProgress(42);
        QCOMPARE(gauge.percentDone(), 42);
        gauge.setProgress(150);
        QCOMPARE(gauge.progress(), 100);
        // Raised before the later steps because progress is clamped when set: under the old
        // maximum, 119 would have been cut to 100.
        gauge.setMaximum(120);
        gauge.setProgress(60);
        QCOMPARE(gauge.percentDone(), 50);
        gauge.setProgress(119);
        // 119 of 120 is 99.17 percent. Truncating means that 100 is shown only when the progress
        // has reached the maximum.
        QCOMPARE(gauge.percentDone(), 99); // truncated, never rounded up
        gauge.setMaximum(9);
        // The progress was 119, so it is cut to the new maximum of 9, and 9 of 9 gives the 100
        // percent checked next.
        QCOMPARE(gauge.progress(), 9); // lowering the maximum lowers the progress
        QCOMPARE(gauge.percentDone(), 100);
        gauge.setProgress(-5);
        QCOMPARE(gauge.progress(), 0);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the definition.
ZDV_GUI_TEST_MAIN(MainWindowTest)

#include "MainWindowTest.moc"
