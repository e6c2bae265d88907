// Update runs between the main window and simulated modules in a virtual LAN, as
// a technician meets them: two modules on the segment and the one picked in the
// list updated, a third host asking for what is not a firmware file or for the
// end marker, for stage files over and over or holding transfers from many
// addresses, the run's report, a module without "Image", and a module whose
// transfer fails, followed by a cancel.
#include "FirmwareTestSupport.h"
#include "GuiTestMain.h"
#include "HostileHost.h"
#include "LanWindowTest.h"
#include "ModsimProcess.h"
#include "TftpTestSupport.h"
#include "VirtualLan.h"
#include "app/MainWindow.h"
#include "firmware/UpdateProgress.h"
#include "platform/SortedListView.h"
#include "protocol/FirmwareFiles.h"
#include "tftp/TftpPackets.h"

#include "platform/LogView.h"
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>

using namespace std::chrono_literals;
using firmwaretest::ProgramFiles;
using firmwaretest::whileServing;

namespace
{
const std::vector<std::string> kAllFiles = {"Image",       "Firmware.img",    "burnin.bin",
                                            "armboot.bin", "cod_control.dat", "device_OK"};

QStringList logLines(const app::MainWindow& window)
{
    return window.controls().updateLog->toPlainText().split('\n');
}

// A request from a host of the LAN's that is no module of this run; the server's answer.
transport::Datagram askFrom(const VirtualLan& lan, int host, const std::string& name)
{
    transport::Datagram answer;
    whileServing([&] {
        NamespaceScope inHost(lan.moduleNamespace(host));
        tftptest::RawPeer stranger(VirtualLan::moduleAddress(host), VirtualLan::hostAddress());
        stranger.send(69, tftptest::request(tftp::OpRRQ, name));
        answer = stranger.expect();
    });
    return answer;
}

// A whole file fetched by a host of the LAN's that is no module of this run.
std::optional<std::string> fetchFrom(const VirtualLan& lan, int host, const std::string& name)
{
    std::optional<std::string> fetched;
    whileServing([&] {
        NamespaceScope inHost(lan.moduleNamespace(host));
        tftptest::RawPeer stranger(VirtualLan::moduleAddress(host), VirtualLan::hostAddress());
        fetched = tftptest::fetch(stranger, 69, tftptest::request(tftp::OpRRQ, name));
    });
    return fetched;
}

QString sha256Of(const std::filesystem::path& file)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(tftptest::readFile(file)), QCryptographicHash::Sha256)
            .toHex());
}
} // namespace

class UpdateRunLanTest : public LanWindowTest
{
    Q_OBJECT

  private:
    std::unique_ptr<ProgramFiles> m_program;
    std::unique_ptr<tftptest::TempDir> m_expected; // the modules' copies of what they should receive
    std::unique_ptr<ModsimProcess> m_modsim;

    // The same files next to the program and in the modules' folder.
    void putFirmware(const std::vector<std::string>& names)
    {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string bytes = tftptest::patternBytes(20000 + i * 777, static_cast<std::uint32_t>(i + 1));
            m_program->put(names[i], bytes);
            tftptest::writeFile(*m_expected / names[i], bytes);
        }
    }

    void startModules(int count, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"--lan",      host().lan().name(),         "--count",   std::to_string(count),
                                         "--firmware", m_expected->path().string(), "--blksize", "1428"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_modsim = std::make_unique<ModsimProcess>(MODSIM_PATH, args);
        QVERIFY2(m_modsim->waitFor(std::to_string(count) + " module" + (count > 1 ? "s" : "") + " ready"),
                 m_modsim->output().c_str());
        showMainWindow();
        mainWindow().controls().searchButton->click();
        QVERIFY(QTest::qWaitFor([&] { return mainWindow().controls().updateList->rowCount() == count; }, 10'000));
    }

    // Waits for text in the modules' log while this thread serves the window's requests.
    bool modulesLog(const std::string& text, const std::function<void()>& meanwhile = {})
    {
        return QTest::qWaitFor(
            [&] {
                if (meanwhile)
                    meanwhile();
                m_modsim->waitFor("\n\n", 5ms); // never there: takes in what has come
                return m_modsim->output().find(text) != std::string::npos;
            },
            60'000);
    }

    // The report as "Save Report…" writes it, once the button is enabled.
    QJsonObject savedReport()
    {
        if (!QTest::qWaitFor([&] { return mainWindow().controls().saveReportButton->isEnabled(); }, 10'000))
            return {};
        const std::filesystem::path reportPath = *m_expected / "report.json";
        mainWindow().firmwareUpdate().setReportPathChooser(
            [&reportPath] { return QString::fromStdString(reportPath.string()); });
        mainWindow().controls().saveReportButton->click();
        return QJsonDocument::fromJson(QByteArray::fromStdString(tftptest::readFile(reportPath))).object();
    }

    // The countdown runs for this stage's flashing time.
    bool countsDownStage(std::size_t stage)
    {
        const firmware::UpdateProgress& progress = mainWindow().progress();
        return progress.countdownTimer()->isActive() &&
               progress.countdownSeconds() == protocol::kStageFlashSeconds[stage];
    }

  private slots:
    void initTestCase() { enterLan(3); }

    void cleanupTestCase() { leaveLan(); }

    void init()
    {
        m_program = std::make_unique<ProgramFiles>();
        m_expected = std::make_unique<tftptest::TempDir>();
    }

    void cleanup()
    {
        closeMainWindow();
        m_modsim.reset();
        m_expected.reset();
        m_program.reset();
    }

    // The module whose reply came first is picked; the other hears the command and fetches nothing.
    // Meanwhile a third host asks for the program itself and tries to forge the log's last line.
    void thePickedModuleIsUpdatedAndNothingElseIsServed()
    {
        putFirmware(kAllFiles);
        startModules(2, {"--flash-ms", "300"});
        platform::SortedListView* list = mainWindow().controls().updateList;
        // Answers are numbered in their order of arrival.
        QTreeWidgetItem* firstReply = platform::SortedListView::answer(list->row(0)).serial <
                                              platform::SortedListView::answer(list->row(1)).serial
                                          ? list->row(0)
                                          : list->row(1);
        const std::string picked = platform::SortedListView::module(firstReply).caption.ends_with("01") ? "m1" : "m2";
        const std::string other = picked == "m1" ? "m2" : "m1";
        firstReply->setSelected(true);
        mainWindow().controls().updateButton->click();
        QVERIFY(mainWindow().firmwareUpdate().running());

        const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename();
        for (const std::string& name : {program, std::string("device_OK\nFirmware Update Success!!!")}) {
            const transport::Datagram answer = askFrom(host().lan(), 3, name);
            QCOMPARE(tftptest::opcodeOf(answer), std::uint16_t(tftp::OpERROR));
            QCOMPARE(tftptest::numberOf(answer), std::uint16_t(1));
        }
        QVERIFY(mainWindow().firmwareUpdate().running());

        QVERIFY2(modulesLog("[" + picked + "] update run: 6/6 files received intact"), m_modsim->output().c_str());
        QTRY_VERIFY(logLines(mainWindow()).endsWith("Firmware Update Success!!!"));
        const QStringList lines = logLines(mainWindow());
        QCOMPARE(lines.count("Firmware Update Success!!!"), 1);
        QCOMPARE(lines.filter("[Request Refused]").size(), 2);
        QVERIFY(lines.contains("[Request Refused]\t[device_OK?Firmware Update Success!!!] \t From\t[" +
                               QString::fromStdString(VirtualLan::moduleAddress(3)) + "] \t not a firmware file"));
        QCOMPARE(lines.filter("[Transfer File]\t").size(), 6);
        QVERIFY(m_modsim->output().find("[" + other + "] update command for another module") != std::string::npos);
        QVERIFY2(m_modsim->output().find("[" + other + "] update run") == std::string::npos,
                 m_modsim->output().c_str());
        QVERIFY(!mainWindow().firmwareUpdate().fileServing().serving());
    }

    // A third host fetches the end marker while the module flashes its first stage:
    // the run is not its, so nothing ends; the module then completes its run. The
    // report saved afterwards holds what the module was sent.
    void aStrangersEndMarkerEndsNothingAndTheReportSaysWhatWasSent()
    {
        putFirmware(kAllFiles);
        startModules(1, {"--flash-ms", "1500"});
        mainWindow().controls().updateButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(countsDownStage(0), 15'000);

        QCOMPARE(fetchFrom(host().lan(), 3, "device_OK"), tftptest::readFile(*m_expected / "device_OK"));
        QVERIFY(!logLines(mainWindow()).contains("Firmware Update Success!!!"));
        QVERIFY(mainWindow().firmwareUpdate().running() && mainWindow().firmwareUpdate().fileServing().serving());
        QVERIFY(!mainWindow().controls().devicePage->isEnabled());
        QVERIFY(!mainWindow().controls().saveReportButton->isEnabled());

        QVERIFY2(modulesLog("[m1] update run: 6/6 files received intact"), m_modsim->output().c_str());
        QTRY_VERIFY(logLines(mainWindow()).endsWith("Firmware Update Success!!!"));
        QCOMPARE(logLines(mainWindow()).filter("[Transfer File]\t").size(), 6);
        QTRY_VERIFY(mainWindow().controls().saveReportButton->isEnabled());

        const QJsonObject report = savedReport();
        QCOMPARE(report["result"].toString(), QString("success"));
        QCOMPARE(report["host"].toString(), QString::fromStdString(VirtualLan::hostAddress()));
        QCOMPARE(report["folder_verified"].toBool(), false);
        const QJsonArray modules = report["modules"].toArray();
        QCOMPARE(modules.size(), 1);
        QCOMPARE(modules[0]["outcome"].toString(), QString("ok"));
        QCOMPARE(modules[0]["ip"].toString(), QString::fromStdString(VirtualLan::moduleAddress(1)));
        QStringList sent;
        for (const QJsonValue file : modules[0]["files"].toArray()) {
            const std::string name = file["name"].toString().toStdString();
            QCOMPARE(file["outcome"].toString(), QString("complete"));
            QCOMPARE(file["sha256"].toString(), sha256Of(*m_expected / name));
            sent << QString::fromStdString(name);
        }
        QCOMPARE(sent.size(), 6);
        const QJsonArray others = report["other_requesters"].toArray();
        QCOMPARE(others.size(), 1);
        QCOMPARE(others[0]["name"].toString(), QString("device_OK"));
        QCOMPARE(others[0]["peer"].toString().section(':', 0, 0), QString::fromStdString(VirtualLan::moduleAddress(3)));
    }

    // A third host asks for "Image" from many ports and acknowledges nothing, holding
    // what the server gives it: one address gets a few transfers, the rest are
    // refused, and the module's run goes on to its end.
    void aHostHoldingTransfersDoesNotStopTheModule()
    {
        putFirmware(kAllFiles);
        startModules(1, {"--flash-ms", "1500"});
        mainWindow().controls().updateButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(countsDownStage(0), 15'000);

        std::vector<std::unique_ptr<tftptest::RawPeer>> holders;
        int granted = 0;
        whileServing([&] {
            NamespaceScope inHost(host().lan().moduleNamespace(3));
            for (int i = 0; i < 20; ++i) {
                holders.push_back(
                    std::make_unique<tftptest::RawPeer>(VirtualLan::moduleAddress(3), VirtualLan::hostAddress()));
                holders.back()->send(69, tftptest::request(tftp::OpRRQ, "Image"));
                granted += tftptest::opcodeOf(holders.back()->expect()) == tftp::OpDATA ? 1 : 0;
            }
        });
        QCOMPARE(granted, 4); // an outsider's share for one address

        QVERIFY2(modulesLog("[m1] update run: 6/6 files received intact"), m_modsim->output().c_str());
        QTRY_VERIFY(logLines(mainWindow()).endsWith("Firmware Update Success!!!"));
        const QStringList refused = logLines(mainWindow()).filter("[Request Refused]");
        QCOMPARE(refused, QStringList("[Request Refused]\t[Image] \t From\t[" +
                                      QString::fromStdString(VirtualLan::moduleAddress(3)) +
                                      "] \t too many transfers to one address"));
        QCOMPARE(logLines(mainWindow()).filter("[Transfer File]\t").size(), 6);
    }

    // A host asks for the last stage file every millisecond from before the port
    // opens, and for "Image" over and over: neither is the module, so neither ends
    // or fails its run, which goes on to its own end.
    void aHostAskingForStageFilesOverAndOverIsNotTheModule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("everyMs");
        QTest::newRow("the last stage file every millisecond") << "cod_control.dat" << 1;
        QTest::newRow("Image over and over") << "Image" << 5;
    }

    void aHostAskingForStageFilesOverAndOverIsNotTheModule()
    {
        QFETCH(QString, name);
        QFETCH(int, everyMs);
        putFirmware(kAllFiles);
        startModules(1, {"--flash-ms", "300"});
        HostileHost asking(host().lan().moduleNamespace(3));
        asking.requestEvery(VirtualLan::moduleAddress(3), name.toStdString(), std::chrono::milliseconds(everyMs), 16);
        QTRY_VERIFY(asking.requestsSent() > 20);
        mainWindow().controls().updateButton->click();

        // Success is shown only once the module has what comes before its end marker.
        bool successEarly = false;
        QVERIFY2(modulesLog("[m1] update run: 6/6 files received intact",
                            [&] {
                                m_modsim->waitFor("\n\n", 1ms); // never there: takes in what has come
                                successEarly |= logLines(mainWindow()).contains("Firmware Update Success!!!") &&
                                                m_modsim->output().find("[m1] cod_control.dat: ") == std::string::npos;
                            }),
                 m_modsim->output().c_str());
        QVERIFY(!successEarly);
        QTRY_VERIFY(logLines(mainWindow()).contains("Firmware Update Success!!!"));
        const QStringList lines = logLines(mainWindow());
        QCOMPARE(lines.count("Firmware Update Success!!!"), 1);
        QVERIFY2(lines.filter("Firmware Update Failed").isEmpty(), qPrintable(lines.join('\n')));
        const QStringList transfers = lines.filter("[Transfer File]\t");
        QCOMPARE(transfers.size(), 6);
        QCOMPARE(transfers.filter("[" + QString::fromStdString(VirtualLan::moduleAddress(1)) + "]").size(), 6);

        const QJsonObject report = savedReport();
        QCOMPARE(report["result"].toString(), QString("success"));
        const QJsonObject module = report["modules"].toArray()[0].toObject();
        QCOMPARE(module["outcome"].toString(), QString("ok"));
        QCOMPARE(module["fetched_from"].toArray(), QJsonArray()); // no address but its own
        QCOMPARE(module["files"].toArray().size(), 6);
    }

    // 80 client ports on 10 addresses ask for "Image" with "timeout 255",
    // acknowledge the OACK once and fall silent, while the module flashes its first
    // stage: the module still gets every file it asks for.
    void hostsHoldingTransfersFromManyAddressesLeaveTheModuleItsFiles()
    {
        putFirmware(kAllFiles);
        startModules(1, {"--flash-ms", "1500"});
        mainWindow().controls().updateButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(countsDownStage(0), 15'000);

        const std::string holdersNamespace = host().lan().moduleNamespace(3);
        std::vector<std::string> addresses;
        for (int i = 101; i <= 110; ++i) {
            addresses.push_back("10.99.0." + std::to_string(i));
            VirtualLan::addAddress(holdersNamespace, addresses.back());
        }
        HostileHost holders(holdersNamespace);
        holders.holdTransfers(addresses, 8, "Image");
        QTRY_COMPARE(holders.asked(), 80);
        QVERIFY(holders.held() > 0);

        QVERIFY2(modulesLog("[m1] update run: 6/6 files received intact"), m_modsim->output().c_str());
        QTRY_VERIFY(logLines(mainWindow()).contains("Firmware Update Success!!!"));
        QCOMPARE(logLines(mainWindow()).filter("[Transfer File]\t").size(), 6);
    }

    // Without "Image" the module starts with "Firmware.img": its countdown is stage 1's.
    void aModuleWithoutImageCountsDownStageOne()
    {
        putFirmware({"Firmware.img", "device_OK"});
        startModules(1, {"--flash-ms", "1500"});
        mainWindow().controls().updateButton->click();
        bool imageCountdownRan = false;
        QVERIFY2(modulesLog("Firmware.img: ", [&] { imageCountdownRan |= countsDownStage(0); }),
                 m_modsim->output().c_str());
        QTRY_VERIFY(countsDownStage(1));
        QVERIFY(!imageCountdownRan);
        QVERIFY(modulesLog("update run: 2/2 files received intact"));
        QTRY_VERIFY(logLines(mainWindow()).endsWith("Firmware Update Success!!!"));
    }

    // A module that gives up on a file: the log names the file, the module and why; the
    // run waits for the module, and the user cancels it.
    void aFailedTransferIsLoggedAndTheRunCancelled()
    {
        putFirmware({"Firmware.img", "device_OK"});
        m_program->putSparse("Image", std::int64_t(1) << 30); // far more than a second's worth
        tftptest::writeFile(*m_expected / "Image", "");
        std::filesystem::resize_file(*m_expected / "Image", std::uintmax_t(1) << 30);
        startModules(1, {"--fetch-limit", "1"});
        mainWindow().controls().updateButton->click();

        QVERIFY2(modulesLog("[m1] Image: "), m_modsim->output().c_str());
        const QString failed = "[Transfer Failed]\t[Image] \t To Ethernet Module\t[" +
                               QString::fromStdString(VirtualLan::moduleAddress(1)) + "] \t Timeout";
        QTRY_VERIFY_WITH_TIMEOUT(logLines(mainWindow()).contains(failed), 15'000);
        QVERIFY(mainWindow().firmwareUpdate().running() && mainWindow().controls().cancelButton->isEnabled());

        firmwaretest::MessageBoxCloser question(QStringLiteral("Stop Update"));
        mainWindow().controls().cancelButton->click();
        QCOMPARE(question.shown.size(), std::size_t(1));
        QVERIFY(!mainWindow().firmwareUpdate().running() && !mainWindow().firmwareUpdate().fileServing().serving());
        QVERIFY(mainWindow().controls().updateButton->isEnabled() && mainWindow().controls().devicePage->isEnabled());
        QCOMPARE(logLines(mainWindow()).last(), QString("Firmware Update Cancelled"));
    }
};

ZDV_GUI_TEST_MAIN(UpdateRunLanTest)
#include "UpdateRunLanTest.moc"
