// A whole firmware update as a user sees it: the main window in the virtual LAN's
// host namespace finds one simulated module (modsim, a process of its own in a
// module namespace), and the module fetches every file from the window's TFTP
// server on port 69, twice without restarting the window.
#include "FirmwareTestSupport.h"
#include "GuiTestMain.h"
#include "ModsimProcess.h"
#include "TftpTestSupport.h"
#include "VirtualLan.h"
#include "app/MainWindow.h"
#include "platform/ProgramSettings.h"
#include "platform/SortedListView.h"

#include "platform/LogView.h"
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace
{

// Sizes around the 1428-byte block: a file that ends with an empty block, odd sizes,
// and a few MiB in all.
const std::vector<std::pair<std::string, std::size_t>> kFiles = {
    {"Image", 1'500'001},      {"Firmware.img", 1'048'576}, {"burnin.bin", 300'000},
    {"armboot.bin", 3 * 1428}, {"cod_control.dat", 9'999},  {"device_OK", 3},
};

QString transferLine(const std::string& name)
{
    return QString::fromStdString("[Transfer File]\t[" + name + "] \t To Ethernet Module\t[" +
                                  VirtualLan::moduleAddress(1) + "]");
}

QStringList expectedLog()
{
    const QString separator = "@====================================@";
    QStringList lines = {"Update Firmware Start", separator,
                         QString::fromStdString("[Target Module]\t[MOD-01] \t IP [" + VirtualLan::moduleAddress(1) +
                                                "] \t MAC [00-1A-2B-00-00-01]")};
    for (const auto& file : kFiles)
        lines << transferLine(file.first);
    lines << "[Transfer File Complete]" << separator << "Firmware Update Success!!!";
    return lines;
}

int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

class FirmwareRunTest : public QObject
{
    Q_OBJECT

  private:
    // Waits for text in the module's log while this thread keeps serving the
    // window's requests and transfers.
    static bool moduleLogs(ModsimProcess& modsim, const std::string& text, int count = 1)
    {
        return QTest::qWaitFor(
            [&] {
                modsim.waitFor("\n\n", 5ms); // never there: just takes in what has come
                return occurrences(modsim.output(), text) >= count;
            },
            120'000);
    }

    // Presses "Update Firmware" and waits for the module to report its run-th
    // intact update and the window to log its success.
    static bool updateSucceeds(app::MainWindow& mainWindow, ModsimProcess& modsim, int run)
    {
        [&] {
            const QString trace = QString("run %1").arg(run);
            mainWindow.controls().updateButton->click();
            QVERIFY2(!mainWindow.controls().updateButton->isEnabled(), qPrintable(trace));
            QVERIFY2(moduleLogs(modsim, "update run: 6/6 files received intact", run), modsim.output().c_str());
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return mainWindow.controls().updateLog->toPlainText().endsWith(
                                 "Firmware Update Success!!!");
                         },
                         10'000),
                     qPrintable(trace + "\n" + mainWindow.controls().updateLog->toPlainText()));

            QCOMPARE(mainWindow.controls().updateLog->toPlainText().split('\n'), expectedLog());
            QVERIFY(mainWindow.controls().devicePage->isEnabled());
            QVERIFY(mainWindow.controls().firmwarePage->isEnabled());
            QVERIFY(mainWindow.controls().updateButton->isEnabled());
            QCOMPARE(mainWindow.controls().deviceList->rowCount(), 0);
            QCOMPARE(mainWindow.controls().updateList->rowCount(), 0);
            for (const auto& [name, size] : kFiles)
                QVERIFY2(occurrences(modsim.output(), name + ": " + std::to_string(size) + " bytes received intact") ==
                             run,
                         modsim.output().c_str());
        }();
        return !QTest::currentTestFailed();
    }

  private slots:
    void initTestCase()
    {
        if (const auto why = VirtualLan::unavailableReason())
            QSKIP(why->c_str());
    }

    void cleanup() { platform::openProgramSettings()->clear(); }

    // Modules whose boot loader leaves out the last block's ACK, sends each request
    // twice or fetches every file from one port, or behind a switch that repeats
    // datagrams, get every file intact and a successful run all the same.
    // Without the final ACK the server ends a transfer 4.5 s after its last block, so
    // with a short flashing pause the module asks for its next file while the last
    // one is still being sent: each still gets its own line and its own countdown.
    void aModuleFetchesEveryFileTwice_data()
    {
        QTest::addColumn<QStringList>("behaviour");
        QTest::newRow("acknowledges every block") << QStringList{"--flash-ms", "300"};
        QTest::newRow("no final ACK") << QStringList{"--no-final-ack", "--flash-ms", "300"};
        QTest::newRow("every third ACK twice") << QStringList{"--duplicate-acks", "3", "--flash-ms", "300"};
        QTest::newRow("every request twice") << QStringList{"--duplicate-requests", "--flash-ms", "300"};
        QTest::newRow("one client port") << QStringList{"--same-port", "--flash-ms", "300"};
        QTest::newRow("one client port, no final ACK")
            << QStringList{"--same-port", "--no-final-ack", "--flash-ms", "300"};
    }

    void aModuleFetchesEveryFileTwice()
    {
        QFETCH(QStringList, behaviour);
        firmwaretest::ProgramFiles program;
        tftptest::TempDir expected;
        for (std::size_t i = 0; i < kFiles.size(); ++i) {
            const auto& [name, size] = kFiles[i];
            const std::string bytes = tftptest::patternBytes(size, static_cast<std::uint32_t>(i + 1));
            program.put(name, bytes);
            tftptest::writeFile(expected / name, bytes);
        }

        HostInLan host(1);
        // The flashing pause gives the window time to book each completion before
        // the next request, as the real flashing times do.
        std::vector<std::string> options = {
            "--lan", host.lan().name(), "--firmware", expected.path().string(), "--blksize", "1428"};
        for (const QString& option : behaviour)
            options.push_back(option.toStdString());
        ModsimProcess modsim(MODSIM_PATH, options);
        QVERIFY2(modsim.waitFor("1 module ready"), modsim.output().c_str());

        app::MainWindow mainWindow;
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

        // The end of a run empties the lists: the module is found again for the next.
        for (int run = 1; run <= 2; ++run) {
            mainWindow.controls().searchButton->click();
            QVERIFY(QTest::qWaitFor([&] { return mainWindow.controls().deviceList->rowCount() == 1; }, 10'000));
            QVERIFY(updateSucceeds(mainWindow, modsim, run));
        }
        // The host forgets the module's hardware address: it may come back with another.
        mainWindow.firmwareUpdate().fileServing().waitForNeighbours();
        QCOMPARE(firmwaretest::neighbourEntry(VirtualLan::moduleAddress(1)), std::string());
        QCOMPARE(host.errors, QStringList());
    }

    // Files in a folder of the user's choice are checked and served; the program
    // directory holds other bytes under the same names, which the module would not
    // find intact.
    void aChosenFolderServesTheWholeUpdate()
    {
        firmwaretest::ProgramFiles program;
        tftptest::TempDir chosen;
        for (std::size_t i = 0; i < kFiles.size(); ++i) {
            const auto& [name, size] = kFiles[i];
            tftptest::writeFile(chosen / name, tftptest::patternBytes(size, static_cast<std::uint32_t>(i + 1)));
            program.put(name, tftptest::patternBytes(size, static_cast<std::uint32_t>(i + 100)));
        }

        HostInLan host(1);
        ModsimProcess modsim(MODSIM_PATH, {"--lan", host.lan().name(), "--firmware", chosen.path().string(),
                                           "--blksize", "1428", "--flash-ms", "300"});
        QVERIFY2(modsim.waitFor("1 module ready"), modsim.output().c_str());

        app::MainWindow mainWindow;
        mainWindow.firmwareFolder().use(chosen.path().string());
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        mainWindow.controls().searchButton->click();
        QVERIFY(QTest::qWaitFor([&] { return mainWindow.controls().deviceList->rowCount() == 1; }, 10'000));
        QVERIFY(updateSucceeds(mainWindow, modsim, 1));
        QCOMPARE(host.errors, QStringList());
    }
};

ZDV_GUI_TEST_MAIN(FirmwareRunTest)
#include "FirmwareRunTest.moc"
