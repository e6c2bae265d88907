// A search from hosts routed otherwise than the usual single adapter with a default
// route: the request still leaves through the host address's adapter, and the
// simulated modules on that LAN are listed.
#include "DatagramLog.h"
#include "ErrorBoxCollector.h"
#include "GuiTestMain.h"
#include "Options.h"
#include "Simulator.h"
#include "VirtualLan.h"
#include "app/MainWindow.h"
#include "platform/SortedListView.h"

#include <QPushButton>

class SearchRoutesTest : public QObject
{
    Q_OBJECT

  private:
    ErrorBoxCollector m_errorBoxes;

  private slots:
    void initTestCase()
    {
        if (const auto why = VirtualLan::unavailableReason())
            QSKIP(why->c_str());
    }

    void modulesAreListed_data()
    {
        QTest::addColumn<int>("route");
        QTest::newRow("direct cable, no default route") << static_cast<int>(VirtualLan::HostRoute::None);
        QTest::newRow("default route on a second adapter") << static_cast<int>(VirtualLan::HostRoute::DefaultOnUplink);
    }

    void modulesAreListed()
    {
        QFETCH(int, route);
        m_errorBoxes.clearErrors();
        VirtualLan lan(3, static_cast<VirtualLan::HostRoute>(route));
        NamespaceScope inHost(lan.hostNamespace());
        modsim::SimOptions options;
        options.lan = lan.name();
        options.count = 3;
        modsim::DatagramLog log;
        modsim::Simulator simulator(modsim::moduleConfigs(options), log);
        simulator.start();

        app::MainWindow mainWindow;
        QCOMPARE(mainWindow.link().hostAddress, VirtualLan::hostAddress()); // the module LAN is the first adapter
        mainWindow.controls().searchButton->click();
        QTRY_COMPARE(mainWindow.controls().deviceList->rowCount(), 3);
        QCOMPARE(m_errorBoxes.errors, QStringList());
    }
};

ZDV_GUI_TEST_MAIN(SearchRoutesTest)

#include "SearchRoutesTest.moc"
