// "All adapters" on a host with two LANs: eth0 (10.99.0.1) and eth1 (10.98.0.1),
// two simulated modules on each. A search lists every module with the adapter it
// answered on, and each command to a module, and the run's server, use that
// adapter alone.
#include "ErrorBoxCollector.h"
#include "GuiTestMain.h"
#include "ModsimProcess.h"
#include "TftpTestSupport.h"
#include "VirtualLan.h"
#include "app/MainWindow.h"
#include "devices/IpSetupDialog.h"
#include "platform/LogView.h"
#include "platform/ProgramSettings.h"
#include "platform/RefreshingComboBox.h"
#include "platform/SortedListView.h"

#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace
{
// Sets one main window to all adapters and follows a search, an IP setup and a firmware update
// through to the logs of four simulated modules, two on each LAN. Both modsim processes start
// before the test thread enters the host's namespace, and they keep separate logs, so a command
// that leaves on the wrong adapter can be noticed. The steps of the test build on each other: the
// rows found by the search, with the adapter shown in their tooltips, are the targets of the later
// commands.
QStringList rowTexts(const platform::SortedListView* list, int role)
{
    QStringList texts;
    for (int row = 0; row < list->rowCount(); ++row)
        texts << list->row(row)->data(0, role).toString();
    return texts;
}
} // namespace

class AllAdaptersTest : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<VirtualLan> m_lan;
    // The window serves this folder and both modsim processes are given its path, so it is made
    // before they start and outlives them.
    std::unique_ptr<tftptest::TempDir> m_firmware;
    std::unique_ptr<ModsimProcess> m_firstLan;
    std::unique_ptr<ModsimProcess> m_secondLan;
    std::unique_ptr<NamespaceScope> m_inHost;
    ErrorBoxCollector m_errorBoxes;

    // Returns once both modules are ready. The extra arguments in where choose the LAN; none means
    // the first.
    std::unique_ptr<ModsimProcess> modules(const std::vector<std::string>& where, const std::string& id)
    {
        std::vector<std::string> args = {"--lan", m_lan->name(), "--count", "2",          "--id",
                                         id,      "--flash-ms",  "50",      "--firmware", m_firmware->path().string()};
        args.insert(args.end(), where.begin(), where.end());
        auto modsim = std::make_unique<ModsimProcess>(MODSIM_PATH, args);
        // A QVERIFY cannot be used in a function that returns a value, so a failed start ends the
        // whole run here, with the log as its message.
        if (!modsim->waitFor("2 modules ready"))
            qFatal("modsim did not start: %s", modsim->output().c_str());
        return modsim;
    }

    // Waits for a line of a modsim's log while the window goes on serving.
    static bool logged(ModsimProcess& modsim, const std::string& text)
    {
        // Blocks for at most 20 ms at a time; between tries qWaitFor runs the event loop, without
        // which the window could not go on with the work being waited for. Gives up after 60
        // seconds.
        return QTest::qWaitFor([&] { return modsim.waitFor(text, std::chrono::milliseconds(20)); }, 60000);
    }

  private slots:
    void initTestCase()
    {
        if (const auto why = VirtualLan::unavailableReason())
            QSKIP(why->c_str());
        m_lan = std::make_unique<VirtualLan>(2, VirtualLan::SecondLan{2});
        m_firmware = std::make_unique<tftptest::TempDir>();
        // Large enough to need many TFTP blocks: 196 at the protocol's basic 512 bytes.
        tftptest::writeFile(*m_firmware / "Firmware.img", std::string(100000, 'f'));
        tftptest::writeFile(*m_firmware / "device_OK", "");
        m_firstLan = modules({}, "FIRST-{i}");
        m_secondLan = modules({"--second-lan"}, "SECOND-{i}");
        // Has to follow both calls of modules, which start their processes from outside the host's
        // namespace.
        m_inHost = std::make_unique<NamespaceScope>(m_lan->hostNamespace());
    }

    void cleanupTestCase()
    {
        m_inHost.reset();
        m_secondLan.reset();
        m_firstLan.reset();
        m_lan.reset();
        // The test stores its adapter choice in the settings, and there is no cleanup between
        // tests here to remove it.
        platform::openProgramSettings()->clear();
    }

    void everyModuleAnswersAndIsReachedOnItsOwnAdapter()
    {
        app::MainWindow mainWindow;
        const app::MainWindowControls& c = mainWindow.controls();
        mainWindow.firmwareFolder().use(m_firmware->path().string());
        // Opening the list reads the adapters afresh, so the row is looked up after that.
        c.adapterBox->showPopup();
        const int all = c.adapterBox->findText(QStringLiteral("All adapters"));
        c.adapterBox->hidePopup();
        QCOMPARE(all, c.adapterBox->count() - 1);
        c.adapterBox->setCurrentIndex(all);
        // setCurrentIndex alone does not count as a user's choice in Qt; the window acts on this
        // signal.
        emit c.adapterBox->activated(all);
        // The choice is stored as the word all and not as the text of the row.
        QCOMPARE(platform::openProgramSettings()->value("network/adapter").toString(), QStringLiteral("all"));

        c.searchButton->click();
        QTRY_COMPARE(c.deviceList->rowCount(), 4);
        // The lists sort by ID, so rows 0 and 1 belong to the first LAN and rows 2 and 3 to the
        // second, whichever module answered first.
        QCOMPARE(rowTexts(c.deviceList, Qt::DisplayRole), QStringList({"FIRST-1", "FIRST-2", "SECOND-1", "SECOND-2"}));
        const QString first = "Answered on eth0 (10.99.0.1)";
        const QString second = "Answered on eth1 (10.98.0.1)";
        QCOMPARE(rowTexts(c.deviceList, Qt::ToolTipRole), QStringList({first, first, second, second}));
        QCOMPARE(rowTexts(c.updateList, Qt::ToolTipRole), QStringList({first, first, second, second}));

        // The IP setup of SECOND-2 leaves on eth1 only.
        devices::IpSetupDialog ipSetup(&mainWindow, *c.deviceList,
                                       platform::SortedListView::answer(c.deviceList->row(3)), mainWindow.link());
        ipSetup.sendSettings();
        QVERIFY(logged(*m_secondLan, "ip setup applied"));
        QVERIFY(m_secondLan->output().find("recv 10.98.0.1:") != std::string::npos);

        // So does its update command, which names eth1's address, and its modules
        // fetch from the run's server there.
        c.updateList->row(3)->setSelected(true);
        // Under "All adapters" the host address follows the selected row: SECOND-2 answered on
        // eth1, so the field shows eth1's address.
        QCOMPARE(c.hostAddressEdit->text(), QStringLiteral("10.98.0.1"));
        c.updateButton->click();
        // The two files are Firmware.img and device_OK, so the empty one has to be fetched as
        // well.
        QVERIFY(logged(*m_secondLan, "update run: 2/2 files received intact"));
        QVERIFY2(m_secondLan->output().find("update run from 10.98.0.1:") != std::string::npos,
                 m_secondLan->output().c_str());
        // The module can log its last file before the window has written its own result, hence the
        // retry.
        QTRY_VERIFY(c.updateLog->toPlainText().endsWith(QStringLiteral("Firmware Update Success!!!")));

        // The first LAN heard the searches and nothing else.
        QVERIFY2(m_firstLan->output().find("zemta_01") == std::string::npos &&
                     m_firstLan->output().find("zemta_03") == std::string::npos,
                 m_firstLan->output().c_str());
        QCOMPARE(m_errorBoxes.errors, QStringList());
    }
};

ZDV_GUI_TEST_MAIN(AllAdaptersTest)

#include "AllAdaptersTest.moc"
