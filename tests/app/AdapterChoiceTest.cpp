// The network adapter the window works through, on a host with two adapters in two
// LANs: modules on the host's first adapter (10.99.0.x) and one far module beyond
// its second (eth1, 10.98.0.1, to 10.98.0.2). Choosing, remembering, the command
// line, and an adapter that goes away; and the default on a host whose first
// adapter has no address.
#include "ErrorBoxCollector.h"
#include "GuiTestMain.h"
#include "ModsimProcess.h"
#include "TftpTestSupport.h"
#include "VirtualLan.h"
#include "app/MainWindow.h"
#include "devices/IpSetupDialog.h"
#include "platform/ProgramSettings.h"
#include "platform/RefreshingComboBox.h"
#include "platform/SortedListView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace
{
// Builds one virtual LAN with modsim processes reached through both of the host's adapters, then
// opens main windows in the host's namespace. The tests check the adapter in use by the window's
// link and controls and by the sender addresses the modules logged. The LAN and the two modsim
// processes are shared, and Qt runs the test functions in the order they are declared: the first
// needs a near log without received datagrams, and the last deletes eth1 from the shared host.
// Settings are emptied after each test, so a remembered adapter carries over between windows of
// one test but not between tests.
const std::string kFarAddress = "10.98.0.1"; // the host's second adapter, eth1
// The far modsim binds this address itself, as it is started without the name of the LAN.
const std::string kFarModule = "10.98.0.2";

// Lines of a modsim log where a datagram starting with tag came from address.
int received(const ModsimProcess& modsim, const std::string& address, const std::string& tag)
{
    std::istringstream lines(modsim.output());
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("recv " + address + ":") != std::string::npos && line.find("\"" + tag) != std::string::npos)
            ++count;
    return count;
}

// What the calling code writes on standard error while it runs.
std::string standardErrorOf(const std::function<void()>& code)
{
    // Text already buffered goes to the real standard error first, or it would be taken for output
    // of code.
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    // The redirection is made on the descriptor, so writes that bypass stdio are caught too. This
    // duplicate keeps the real standard error open for putting it back.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(capture), STDERR_FILENO);
    code();
    // Flushed while the descriptor still points at the capture; text left in the buffer would
    // otherwise come out on the real standard error and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The duplicated descriptor shares its file position with capture, so after the writes the
    // position is at the end and reading has to start with a rewind.
    std::rewind(capture);
    std::string text;
    // An int, since EOF must stay distinct from a byte of value 255.
    for (int c; (c = std::fgetc(capture)) != EOF;)
        text += static_cast<char>(c);
    // Closing also deletes the file, as tmpfile promises.
    std::fclose(capture);
    return text;
}
} // namespace

class AdapterChoiceTest : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<VirtualLan> m_lan;
    // Held from the end of initTestCase until cleanupTestCase, so the windows the tests make find
    // the host's adapters.
    std::unique_ptr<NamespaceScope> m_inHost;
    std::unique_ptr<ModsimProcess> m_nearModules;
    std::unique_ptr<ModsimProcess> m_farModule;
    // Gathers the texts of error boxes; the tests compare the whole list, so an unexpected box
    // fails them.
    ErrorBoxCollector m_errorBoxes;

    // Reads the rows as the box holds them at the moment. A test that needs the present adapters
    // opens the list first, as pick does.
    static QStringList rowTexts(const platform::RefreshingComboBox* box)
    {
        QStringList texts;
        for (int row = 0; row < box->count(); ++row)
            texts << box->itemText(row);
        return texts;
    }

    // Captions are decoded as Latin-1, where each byte becomes one character, so an ID with bytes
    // above 127 cannot be malformed.
    static QStringList listedIds(const platform::SortedListView* list)
    {
        QStringList ids;
        for (int row = 0; row < list->rowCount(); ++row)
            ids << QString::fromLatin1(platform::SortedListView::module(list->row(row)).caption);
        return ids;
    }

    // Picks an adapter in the list as a user does: the list opens (and is read
    // afresh), the row is taken.
    static void pick(app::MainWindow& mainWindow, const QString& adapter)
    {
        platform::RefreshingComboBox* box = mainWindow.controls().adapterBox;
        // The row number is looked up after the list has opened, because the refresh can move
        // rows: without eth1, "All adapters" goes from row 2 to row 1.
        box->showPopup();
        const int row = rowTexts(box).indexOf(QRegularExpression(adapter + " .*"));
        // A failed check returns from pick alone; the test function that called it runs on,
        // already marked as failed.
        QVERIFY2(row >= 0, qPrintable(rowTexts(box).join(", ")));
        box->hidePopup();
        box->setCurrentIndex(row);
        // Qt emits activated for a user's choice and not for setCurrentIndex, so the signal is
        // sent by hand for the window to act on.
        emit box->activated(row);
    }

    static void searchUntilListed(app::MainWindow& mainWindow, const QStringList& ids)
    {
        mainWindow.controls().searchButton->click();
        // QTRY_COMPARE runs the event loop while it waits, which lets the answers arrive and
        // become rows. It stops as soon as the number is right, so a surplus module could still
        // answer later.
        QTRY_COMPARE(listedIds(mainWindow.controls().deviceList).size(), ids.size());
        QTest::qWait(300); // no further module answers
        // The order counts as well, so ids must be given as the list sorts them.
        QCOMPARE(listedIds(mainWindow.controls().deviceList), ids);
    }

  private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the test functions too. The cleanup then resets pointers
        // that are still null, which does nothing.
        if (const auto why = VirtualLan::unavailableReason())
            QSKIP(why->c_str());
        m_lan = std::make_unique<VirtualLan>(2, VirtualLan::HostRoute::DefaultOnUplink);
        // The pattern NEAR-{ii} gives NEAR-01 and NEAR-02, the IDs the last test looks for.
        m_nearModules = std::make_unique<ModsimProcess>(
            MODSIM_PATH, std::vector<std::string>{"--lan", m_lan->name(), "--count", "2", "--id", "NEAR-{ii}"});
        QVERIFY2(m_nearModules->waitFor("2 modules ready"), m_nearModules->output().c_str());
        {
            // A child process keeps the network namespace it was started in, so the far modsim
            // stays in this one after the scope has closed.
            NamespaceScope beyondSecondAdapter(m_lan->name() + "-up");
            m_farModule = std::make_unique<ModsimProcess>(
                MODSIM_PATH,
                std::vector<std::string>{"--bind", kFarModule, "--id", "FAR-{ii}", "--mac", "00-1A-2B-00-10-{x}"});
        }
        QVERIFY2(m_farModule->waitFor("1 module ready"), m_farModule->output().c_str());
        // Entered last, after both modsim processes have been started from outside the host's
        // namespace.
        m_inHost = std::make_unique<NamespaceScope>(m_lan->hostNamespace());
    }

    void cleanupTestCase()
    {
        // The reverse of the setup: the thread leaves the host's namespace and the modsim
        // processes end before the LAN they depend on is taken down.
        m_inHost.reset();
        m_farModule.reset();
        m_nearModules.reset();
        m_lan.reset();
    }

    void init() { m_errorBoxes.clearErrors(); }
    // Runs after each data row as well, so one row's remembered adapter cannot decide the next
    // row's start. Windows that are locals of the test are already gone by then.
    void cleanup() { platform::openProgramSettings()->clear(); }

    // Runs first: the near modules have heard nothing before it.
    void theSecondAdapterReachesOnlyItsModulesAndIsRemembered()
    {
        // Declared outside the window's block, so the folder outlives the window that serves from
        // it.
        tftptest::TempDir firmware;
        tftptest::writeFile(firmware / "Firmware.img", "firmware");
        tftptest::writeFile(firmware / "device_OK", "");
        {
            app::MainWindow mainWindow;
            const app::MainWindowControls& c = mainWindow.controls();
            mainWindow.firmwareFolder().use(firmware.path().string());
            QCOMPARE(mainWindow.link().hostAddress, VirtualLan::hostAddress()); // the first adapter's
            QCOMPARE(rowTexts(c.adapterBox),
                     QStringList({"eth0  10.99.0.1", "eth1  10.98.0.1", "All adapters"})); // no loopback
            QCOMPARE(c.adapterBox->currentText(), QStringLiteral("eth0  10.99.0.1"));

            // The keyboard picks the next adapter with the list closed.
            c.adapterBox->setFocus();
            QTest::keyClick(c.adapterBox, Qt::Key_Down);
            // One choice has to show in three places: the link the commands use, the host address
            // field and the box itself.
            QCOMPARE(mainWindow.link().hostAddress, kFarAddress);
            QCOMPARE(c.hostAddressEdit->text(), QString::fromStdString(kFarAddress));
            QCOMPARE(c.adapterBox->currentText(), QStringLiteral("eth1  10.98.0.1"));
            searchUntilListed(mainWindow, {"FAR-01"});

            // The dialog is never shown; it gets the answer in row 0 and the window's present
            // link, and sendSettings is called directly.
            devices::IpSetupDialog ipSetup(&mainWindow, *c.deviceList,
                                           platform::SortedListView::answer(c.deviceList->row(0)), mainWindow.link());
            ipSetup.sendSettings();
            QVERIFY(m_farModule->waitFor("zemta_01:"));
            // The wait above proves that a command came, and this that exactly one came and that
            // eth1's address was its sender.
            QCOMPARE(received(*m_farModule, kFarAddress, "zemta_01:"), 1);

            // The second search of this window; together with the one before, it makes the two
            // zemta_02 requests counted below.
            searchUntilListed(mainWindow, {"FAR-01"});
            mainWindow.firmwareUpdate().start();
            QVERIFY(m_farModule->waitFor("zemta_03:"));
            // The tag runs up to the host address inside the command and the space after it, so
            // the address must match whole. The sender and the address named in the command are
            // thus both checked to be 10.98.0.1.
            QCOMPARE(received(*m_farModule, kFarAddress, "zemta_03: 00010000000000000000" + kFarAddress + " "), 1);
        } // the window goes, and the run with it
        QCOMPARE(received(*m_farModule, kFarAddress, "zemta_02:"), 2);
        // The bare word recv is looked for, without sender or tag, so a datagram of whatever kind
        // from either adapter fails this.
        QVERIFY2(m_nearModules->output().find("recv") == std::string::npos, m_nearModules->output().c_str());

        // The next start takes the adapter chosen.
        app::MainWindow restarted;
        // The settings still hold the choice here, since cleanup empties them after the whole test
        // function and not between its two windows.
        QCOMPARE(restarted.link().hostAddress, kFarAddress);
        QCOMPARE(restarted.controls().adapterBox->currentText(), QStringLiteral("eth1  10.98.0.1"));
        QCOMPARE(restarted.controls().hostAddressEdit->text(), QString::fromStdString(kFarAddress));
        searchUntilListed(restarted, {"FAR-01"});
        QCOMPARE(m_errorBoxes.errors, QStringList());
    }

    void theStartingAdapter_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("commandLine"); // "-": none
        QTest::addColumn<QString>("address");
        // An adapter that is gone is told in two ways: a remembered one in the window's notice,
        // one from the command line on standard error. No row expects both.
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("standardError");
        QTest::newRow("nothing chosen") << ""
                                        << "-"
                                        << "10.99.0.1"
                                        << ""
                                        << "";
        QTest::newRow("remembered") << "eth1"
                                    << "-"
                                    << "10.98.0.1"
                                    << ""
                                    << "";
        QTest::newRow("remembered, gone")
            << "wlan0"
            << "-"
            << "10.99.0.1"
            << "The network adapter \"wlan0\" chosen before is not there: the default adapter is used."
            << "";
        QTest::newRow("named on the command line") << ""
                                                   << "eth1"
                                                   << "10.98.0.1"
                                                   << ""
                                                   << "";
        QTest::newRow("by address on the command line") << "eth0"
                                                        << "10.98.0.1"
                                                        << "10.98.0.1"
                                                        << ""
                                                        << "";
        // The fallback is the default adapter, eth0, and not the remembered eth1.
        QTest::newRow("unknown on the command line")
            << "eth1"
            << "tun0"
            << "10.99.0.1"
            << ""
            << "ziredozo-doreza-vivuduv: no adapter \"tun0\", using the default; the adapters are: eth0 10.99.0.1, "
               "eth1 10.98.0.1\n";
    }

    void theStartingAdapter()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, commandLine);
        QFETCH(QString, address);
        QFETCH(QString, notice);
        QFETCH(QString, standardError);
        // With nothing remembered the key is not written at all, so the window meets a missing key
        // and not an empty value.
        if (!remembered.isEmpty())
            platform::openProgramSettings()->setValue("network/adapter", remembered);
        app::StartOptions options;
        if (commandLine != "-")
            options.adapter = commandLine.toStdString();

        // Declared outside the lambda, so the window outlives the capture, which covers its
        // construction alone.
        std::unique_ptr<app::MainWindow> mainWindow;
        const std::string written = standardErrorOf([&] { mainWindow = std::make_unique<app::MainWindow>(options); });
        // An exact comparison: any other text written while the window is built, such as a Qt
        // warning, fails the row too.
        QCOMPARE(QString::fromStdString(written), standardError);
        QCOMPARE(QString::fromStdString(mainWindow->link().hostAddress), address);
        QCOMPARE(mainWindow->controls().adapterNoticeLabel->text(), notice);
        // The leading space makes the address match from its first digit, whichever adapter name
        // stands before it.
        QVERIFY(mainWindow->controls().adapterBox->currentText().endsWith(" " + address));
        // The command line is for its run: what was remembered stays.
        QCOMPARE(platform::openProgramSettings()->value("network/adapter").toString(), remembered);
        QCOMPARE(m_errorBoxes.errors, QStringList());
    }

    // An unused port or an ifb0 listed first has no address to search from.
    void aFirstAdapterWithoutAddressIsPassedOver()
    {
        // A second LAN beside the shared one. Its host scope is opened on top of the one the class
        // holds and, as the last of these locals, is left first, before the module and the LAN go.
        VirtualLan lan(1, VirtualLan::HostRoute::DefaultOnLan, VirtualLan::FirstAdapter::AddressLess);
        ModsimProcess module(MODSIM_PATH, {"--lan", lan.name(), "--id", "BEHIND-IFB"});
        QVERIFY2(module.waitFor("1 module ready"), module.output().c_str());
        NamespaceScope inHost(lan.hostNamespace());
        // Checks the premise: were ifb0 not listed first, the window would pick eth0 without
        // having passed anything over.
        QCOMPARE(transport::listHostAdapters().value().front().name, std::string("ifb0"));

        app::MainWindow mainWindow;
        QCOMPARE(mainWindow.link().hostAddress, VirtualLan::hostAddress());
        QCOMPARE(mainWindow.controls().adapterBox->currentText(), QStringLiteral("eth0  10.99.0.1"));
        // Passing over an adapter without an address is normal and gives the user no notice.
        QCOMPARE(mainWindow.controls().adapterNoticeLabel->text(), QString());
        searchUntilListed(mainWindow, {"BEHIND-IFB"});
        QCOMPARE(m_errorBoxes.errors, QStringList());
    }

    void anAdapterThatGoesAwayIsReportedAndChoosingAgainRecovers()
    {
        app::MainWindow mainWindow;
        pick(mainWindow, "eth1");
        QCOMPARE(mainWindow.link().hostAddress, kFarAddress);
        searchUntilListed(mainWindow, {"FAR-01"});

        const std::string unplug = "ip -n " + m_lan->hostNamespace() + " link del eth1";
        // Unless the command succeeded, eth1 would still be there and the search below would raise
        // no error.
        QCOMPARE(std::system(unplug.c_str()), 0);
        mainWindow.controls().searchButton->click();
        // Checked without a wait, so the error has to be raised within the click, and once.
        QCOMPARE(m_errorBoxes.errors.size(), 1);
        QVERIFY2(m_errorBoxes.errors[0].contains("unreachable", Qt::CaseInsensitive),
                 qPrintable(m_errorBoxes.errors[0]));

        pick(mainWindow, "eth0");
        // Opening the list in pick read the adapters again, which is why the eth1 row has gone.
        QCOMPARE(rowTexts(mainWindow.controls().adapterBox), QStringList({"eth0  10.99.0.1", "All adapters"}));
        QCOMPARE(mainWindow.link().hostAddress, VirtualLan::hostAddress());
        searchUntilListed(mainWindow, {"NEAR-01", "NEAR-02"});
        // Still the one error from before: choosing eth0 and searching there added none.
        QCOMPARE(m_errorBoxes.errors.size(), 1);
    }
};

ZDV_GUI_TEST_MAIN(AdapterChoiceTest)

#include "AdapterChoiceTest.moc"
