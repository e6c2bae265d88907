// The main window as it comes up, driven offscreen inside a private virtual LAN.
#include "GuiTestMain.h"
#include "ErrorBox.h"
#include "IdException.h"
#include "Latin1.h"
#include "Socket.h"
#include "TCGauge.h"
#include "TListView.h"
#include "Unit1.h"
#include "VirtualLan.h"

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

namespace {
struct ShownError {
    QString title;
    QString text;
};

std::string readAll(TStream& data)
{
    std::string bytes(static_cast<std::size_t>(data.Size()), '\0');
    data.Read(bytes.data(), bytes.size());
    return bytes;
}
} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<VirtualLan> m_lan;
    std::unique_ptr<NamespaceScope> m_inHost;
    std::vector<ShownError> m_errors;

    void sendToServerPort(const std::string& address, const std::string& bytes)
    {
        UdpSocket sender;
        sender.sendTo(address, 8002, bytes.data(), bytes.size());
    }

private slots:
    void initTestCase()
    {
        if (const auto why = VirtualLan::unavailableReason())
            QSKIP(why->c_str());
        m_lan = std::make_unique<VirtualLan>(0);
        m_inHost = std::make_unique<NamespaceScope>(m_lan->hostNamespace());
        ErrorBox::setPresenter([this](const QString& title, const QString& text) { m_errors.push_back({title, text}); });
    }

    void cleanupTestCase()
    {
        ErrorBox::setPresenter({});
        m_inHost.reset();
        m_lan.reset();
    }

    void init() { m_errors.clear(); }

    void theWindowHasItsLayout()
    {
        TForm1 form;
        QCOMPARE(Form1, &form);
        QCOMPARE(form.windowTitle(), QStringLiteral("Ethernet Manager "));
        QCOMPARE(form.size(), QSize(692, 363));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form.PageControl1->count(), 2);
        QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("Device"));
        QCOMPARE(form.PageControl1->tabText(1), QStringLiteral("Update Firmware"));
        QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet1);

        struct Expected {
            const char* name;
            QString text; // caption or edit text; empty: not checked
            bool visible;
        };
        const Expected controls[] = {
            {"BitBtn1", "&Search Ethernet Module", true}, {"Label4", "Label4", false},
            {"Label3", "Label3", false},                  {"ServerPortEdit", "8002", false},
            {"ClientPortEdit", "8000", false},            {"Memo2", "", false},
            {"Label1", "Host IP Address：", true},        {"HostIPEdit", "", true},
            {"Label2", "Target IP Address：", true},      {"TargetIPEdit", "", true},
            {"BitBtn2", "Update Firmware", true},         {"CGauge2", "", false},
            {"CGauge1", "", false},                       {"m_port", "69", false},
            {"DriveComboBox1", "", false},                {"DirectoryListBox1", "", false},
            {"Memo1", "", true},                          {"Memo3", "", false},
            {"Panel1", "", true},                         {"Panel2", "", true},
            {"ListView1", "", true},                      {"ListView2", "", true},
        };
        form.PageControl1->setCurrentWidget(form.TabSheet2);
        form.show();
        for (const Expected& expected : controls) {
            auto* control = form.findChild<QWidget*>(QLatin1String(expected.name));
            QVERIFY2(control, expected.name);
            if (!expected.text.isEmpty()) {
                QString text = control->property("text").toString();
                QCOMPARE(text, expected.text);
            }
            const bool onShownPage = form.TabSheet2->isAncestorOf(control);
            if (onShownPage)
                QVERIFY2(control->isVisible() == expected.visible, expected.name);
            else
                QVERIFY2(control->isHidden() != expected.visible, expected.name);
        }
        QVERIFY(form.HostIPEdit->isReadOnly() && form.TargetIPEdit->isReadOnly() && form.Memo1->isReadOnly());
        QCOMPARE(form.CGauge1->ForeColor, QColor(Qt::blue));
        QCOMPARE(form.CGauge2->ForeColor, QColor(Qt::red));
        QCOMPARE(form.BitBtn1->geometry(), QRect(504, 1, 169, 27));
        QCOMPARE(form.BitBtn2->geometry(), QRect(296, 16, 137, 33));

        for (TListView* list : {form.ListView1, form.ListView2}) {
            QCOMPARE(list->columnCount(), 5);
            const QStringList captions = {"Device ID", "IP Address", "Subnet Mask", "Gateway Address", "MAC Address"};
            const int widths[] = {140, 130, 130, 130, 150};
            for (int i = 0; i < 5; ++i) {
                QCOMPARE(list->headerItem()->text(i), captions[i]);
                QCOMPARE(list->header()->sectionSize(i), widths[i]);
                QCOMPARE(list->header()->sectionResizeMode(i), QHeaderView::Fixed);
            }
        }
        QCOMPARE(form.ImageList1.size(), std::size_t(5));
        QVERIFY(!form.ImageList1[3].isNull() && !form.ImageList1[4].isNull());
        QCOMPARE(form.PopupMenu1->actions().size(), 2);
        QCOMPARE(form.SetupIP1->text(), QStringLiteral("Setup IP"));
        QCOMPARE(form.MoreDetailSetu1->text(), QStringLiteral("Ethernet Setup page"));
        QCOMPARE(form.TFTPServer.DefaultPort, 69);
        QVERIFY(!form.TFTPServer.Active() && form.TFTPServer.Bindings.empty());
        QCOMPARE(form.Timer1->interval(), 500);
        for (QTimer* timer : {form.ImageTimer, form.romfsTimer, form.burninTimer, form.armbootTimer, form.tableTimer})
            QCOMPARE(timer->interval(), 1000);

        const QString shots = qEnvironmentVariable("ZDV_SCREENSHOTS");
        if (!shots.isEmpty()) {
            form.grab().save(shots + "/update-firmware-page.png");
            form.PageControl1->setCurrentWidget(form.TabSheet1);
            form.grab().save(shots + "/device-page.png");
        }
    }

    void startUpLeavesEverythingQuiet()
    {
        TForm1 form;
        QVERIFY(m_errors.empty());
        QCOMPARE(form.m_hostIP, VirtualLan::hostAddress());
        QCOMPARE(form.HostIPEdit->text(), QString::fromStdString(VirtualLan::hostAddress()));
        QVERIFY(!form.SetupIP1->isEnabled() && !form.MoreDetailSetu1->isEnabled());
        QCOMPARE(form.ListView1->Count(), 0);
        QCOMPARE(form.ListView2->Count(), 0);
        QVERIFY(form.Memo2->toPlainText().isEmpty());
        QVERIFY(form.CGauge1->isHidden() && form.CGauge2->isHidden());
        for (QTimer* timer : form.findChildren<QTimer*>())
            QVERIFY2(!timer->isActive(), qPrintable(timer->objectName()));
        const std::string slot0(form.m_slots.begin(), form.m_slots.begin() + 20);
        QCOMPARE(slot0, std::string(20, '0'));
        QVERIFY(std::all_of(form.m_slots.begin() + 20, form.m_slots.end(), [](unsigned char b) { return b == 0; }));
        QVERIFY(form.IdUDPServer1.Active());
        QVERIFY(form.IdUDPClient1.Active());
        QCOMPARE(form.m_path->text(), QDir::currentPath());
    }

    void aTakenServerPortIsReportedAndStopsStartUpThere()
    {
        UdpSocket secondCopy;
        secondCopy.bind(VirtualLan::hostAddress(), 8002);

        TForm1 form;
        QCOMPARE(m_errors.size(), std::size_t(1));
        QCOMPARE(m_errors[0].title, QStringLiteral("Ziredozo Doreza Vivuduv"));
        QCOMPARE(m_errors[0].text, QStringLiteral("Could not bind socket. Address and port are already in use."));
        QVERIFY(!form.SetupIP1->isEnabled() && !form.MoreDetailSetu1->isEnabled()); // step before the failure
        QVERIFY(!form.IdUDPServer1.Active());
        QVERIFY(!form.IdUDPClient1.Active());
        QVERIFY(form.HostIPEdit->text().isEmpty());
        QVERIFY(std::all_of(form.m_slots.begin(), form.m_slots.end(), [](unsigned char b) { return b == 0; }));
        QCOMPARE(form.m_path->text(), QStringLiteral("C:\\\\zemta"));
    }

    void withoutHostAddressTheReceiverListensOnEveryAddress()
    {
        const std::string bare = "zdvbare" + std::to_string(::getpid());
        QCOMPARE(std::system(("ip netns add " + bare + " && ip -n " + bare + " link set lo up").c_str()), 0);
        std::string received;
        {
            NamespaceScope inBare(bare);
            TForm1 form;
            QVERIFY(m_errors.empty());
            QVERIFY(form.m_hostIP.empty());
            QVERIFY(form.HostIPEdit->text().isEmpty());
            form.IdUDPServer1.OnUDPRead = [&](TIdUDPServer&, TStream& data, TIdSocketHandle&) { received = readAll(data); };
            sendToServerPort("127.0.0.1", "hello");
            QTRY_COMPARE(received, std::string("hello"));
        }
        std::system(("ip netns del " + bare).c_str());
    }

    void datagramsAreHandedOverWhileAModalDialogIsOpen()
    {
        TForm1 form;
        bool handledUnderDialog = false;
        form.IdUDPServer1.OnUDPRead = [&](TIdUDPServer&, TStream&, TIdSocketHandle&) {
            QWidget* modal = QApplication::activeModalWidget();
            handledUnderDialog = modal != nullptr;
            if (modal)
                static_cast<QDialog*>(modal)->accept();
        };
        QDialog dialog(&form);
        QTimer::singleShot(0, &dialog, [&] { sendToServerPort(VirtualLan::hostAddress(), "reply"); });
        QTimer::singleShot(5000, &dialog, &QDialog::reject); // a safety net, not a timing assertion
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(handledUnderDialog);
    }

    void closingTheWindowNeverWaitsOnAListenerThatWaitsOnIt()
    {
        auto form = std::make_unique<TForm1>();
        int handled = 0;
        form->IdUDPServer1.OnUDPRead = [&](TIdUDPServer&, TStream&, TIdSocketHandle&) { ++handled; };
        sendToServerPort(VirtualLan::hostAddress(), "in flight");
        ::usleep(100 * 1000); // let the listener reach its hand-over; this thread serves no events meanwhile
        form.reset();
        QCOMPARE(Form1, static_cast<TForm1*>(nullptr));
        QCoreApplication::processEvents(); // the stale hand-over must run nothing
        QCOMPARE(handled, 0);
    }

    void aFailureEscapingAHandlerIsShownAndTheLoopGoesOn()
    {
        bool later = false;
        QTimer::singleShot(0, [] { throw EIdSocketError(101); });
        QTimer::singleShot(10, [&] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(m_errors.size(), std::size_t(1));
        QCOMPARE(m_errors[0].title, QStringLiteral("Ziredozo Doreza Vivuduv"));
        QCOMPARE(m_errors[0].text, QStringLiteral("Socket Error # 101\r\nNetwork is unreachable."));
    }

    void theFullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Timeout" << "Timeout.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("exclamation sorts before the full stop") << "Stop!" << "Stop!";
        QTest::newRow("space sorts before") << "not exist " << "not exist ";
        QTest::newRow("slash sorts after") << "a/" << "a/.";
        QTest::newRow("empty") << "" << "";
    }

    void theFullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBox::textFor(message), shown);
    }

    void wireTextsMapOneBytePerCharacter()
    {
        std::string everyByte;
        for (int b = 1; b < 256; ++b)
            everyByte.push_back(static_cast<char>(b));
        QCOMPARE(toWire(fromWire(everyByte)), everyByte);
        QCOMPARE(fromWire("\xE9"), QStringLiteral("é"));
        QCOMPARE(toWire(QStringLiteral("A\u0100\u2014")), std::string("A??")); // no single byte: "?"
    }

    void theGaugeShowsAWholeClampedPercentage()
    {
        TCGauge gauge;
        gauge.SetProgress(42);
        QCOMPARE(gauge.PercentDone(), 42);
        gauge.SetProgress(150);
        QCOMPARE(gauge.Progress(), 100);
        gauge.SetMaxValue(120);
        gauge.SetProgress(60);
        QCOMPARE(gauge.PercentDone(), 50);
        gauge.SetProgress(119);
        QCOMPARE(gauge.PercentDone(), 99); // truncated, never rounded up
        gauge.SetMaxValue(9);
        QCOMPARE(gauge.Progress(), 9); // lowering the maximum lowers the progress
        QCOMPARE(gauge.PercentDone(), 100);
        gauge.SetProgress(-5);
        QCOMPARE(gauge.Progress(), 0);
    }
};

ZDV_GUI_TEST_MAIN(MainWindowTest)

#include "MainWindowTest.moc"
