// Serving the firmware files over TFTP and following the run: the log, the
// gauges, the countdowns and the end marker, with real TFTP clients and raw
// peers against the window's own server, in a private virtual LAN.
#include "FirmwareTestSupport.h"
#include "GuiTestMain.h"
#include "LanWindowTest.h"
#include "TftpTestSupport.h"
#include "VirtualLan.h"
#include "app/MainWindow.h"
#include "firmware/ProgramDirectory.h"
#include "platform/Latin1.h"
#include "platform/PercentGauge.h"
#include "platform/SortedListView.h"
#include "protocol/FirmwareFiles.h"
#include "tftp/TftpPackets.h"
#include "transport/UdpSocket.h"

#include "platform/LogView.h"
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <memory>

using firmwaretest::deliverReply;
using firmwaretest::fetchAsTheModule;
using firmwaretest::MessageBoxCloser;
using firmwaretest::ProgramFiles;
using firmwaretest::whileServing;
using namespace tftptest;

namespace
{
constexpr int kTftpPort = 69;
// The test plays the module from the host's own address, which its forged reply names.
const std::string kHostAddress = VirtualLan::hostAddress();

QStringList lines(const QPlainTextEdit* memo)
{
    return memo->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// The log after its three opening lines.
QStringList runLines(const QPlainTextEdit* memo)
{
    return lines(memo).mid(3);
}

int transferLines(const QPlainTextEdit* memo)
{
    return static_cast<int>(lines(memo).filter("[Transfer File]\t").size());
}

const QStringList kClosingLines = {"[Transfer File Complete]", "@" + QString(36, '=') + "@",
                                   "Firmware Update Success!!!"};

QString transferLine(const std::string& name, const std::string& address)
{
    return platform::fromWire("[Transfer File]\t[" + name + "] \t To Ethernet Module\t[" + address + "]");
}

std::string curlFetch(const std::string& name, const TempDir& into)
{
    const std::string out = into / "fetched";
    std::filesystem::remove(out);
    runProgram({"curl", "-s", "--tftp-blksize", "1428", "-o", out, "tftp://" + kHostAddress + "/" + name});
    return readFile(out);
}

// A request answered at once from the server port, as a raw peer on the host sees it.
transport::Datagram answerTo(const std::string& requestBytes)
{
    transport::Datagram answer;
    whileServing([&] {
        RawPeer peer(kHostAddress);
        peer.send(kTftpPort, requestBytes);
        answer = peer.expect();
    });
    return answer;
}

// Whether another program could take the TFTP port now.
bool tftpPortFree()
{
    try {
        transport::UdpSocket probe;
        probe.bind(kHostAddress, kTftpPort);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
} // namespace

class FileServingTest : public LanWindowTest
{
    Q_OBJECT

  private:
    std::unique_ptr<ProgramFiles> m_files;
    std::unique_ptr<TempDir> m_scratch;

    firmware::FirmwareUpdate& update() { return mainWindow().firmwareUpdate(); }
    firmware::FileServing& serving() { return update().fileServing(); }
    const app::MainWindowControls& controls() { return mainWindow().controls(); }

    // A whole successful transfer of a file to the run's module, once the window has taken its end in.
    void complete(const std::string& name)
    {
        fetchAsTheModule({name});
        QTRY_VERIFY(!mainWindow().progress().transferTimer()->isActive());
    }

    // The seconds the running countdown counts down; 0 when none runs.
    int countingDown()
    {
        const firmware::UpdateProgress& progress = mainWindow().progress();
        return progress.countdownTimer()->isActive() ? progress.countdownSeconds() : 0;
    }

    void tickCountdown(int ticks)
    {
        if (countingDown())
            for (int i = 0; i < ticks; ++i)
                mainWindow().progress().countdownTick();
    }

    bool pagesUnlocked()
    {
        return controls().devicePage->isEnabled() && controls().updateButton->isEnabled() &&
               controls().updateList->isEnabled() && !controls().cancelButton->isEnabled();
    }

  private slots:
    void initTestCase() { enterLan(0); }

    void cleanupTestCase() { leaveLan(); }

    void init()
    {
        m_files = std::make_unique<ProgramFiles>();
        m_files->put("Firmware.img");
        m_files->put("device_OK", "ok");
        m_scratch = std::make_unique<TempDir>();
        openMainWindow();
        QVERIFY(tftpPortFree()); // no run yet: the port is closed
        deliverReply(mainWindow(), "M1", "00-1A-2B-00-00-01", kHostAddress);
        update().start();
        QVERIFY(serving().serving() && !tftpPortFree());
    }

    void cleanup()
    {
        closeMainWindow();
        m_scratch.reset();
        m_files.reset();
    }

    // Only the six files of a run are served; the log shows a refused name on one line of its own.
    void refusedRequests_data()
    {
        QTest::addColumn<int>("opcode");
        QTest::addColumn<QByteArray>("name"); // empty: the test program's own name
        QTest::addColumn<QString>("shown");   // in the log line; empty: no line
        const auto forged = QByteArray("device_OK\r\nFirmware Update Success!!!");
        QTest::newRow("the program itself") << 1 << QByteArray() << QString();
        QTest::newRow("a file next to the program") << 1 << QByteArray("upload.bin") << "upload.bin";
        QTest::newRow("lower case") << 1 << QByteArray("image") << "image";
        QTest::newRow("climbing") << 1 << QByteArray("../device_OK") << "../device_OK";
        QTest::newRow("a forged success line") << 1 << forged << "device_OK??Firmware Update Success!!!";
        QTest::newRow("8 KB") << 1 << QByteArray(8000, 'n') << QString(256, 'n') + "...";
        QTest::newRow("write request") << 2 << QByteArray("Image") << QString();
    }

    void refusedRequests()
    {
        QFETCH(int, opcode);
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const std::string executable = std::filesystem::read_symlink("/proc/self/exe").filename();
        if (name.isEmpty()) {
            name = QByteArray::fromStdString(executable);
            shown = QString::fromStdString(executable);
        }
        m_files->put("upload.bin");
        const transport::Datagram answer = answerTo(request(static_cast<std::uint16_t>(opcode), name.toStdString()));

        QCOMPARE(opcodeOf(answer), std::uint16_t(tftp::OpERROR));
        QCOMPARE(numberOf(answer), std::uint16_t(opcode == 1 ? 1 : 2));
        QCOMPARE(errorTextOf(answer),
                 opcode == 1 ? std::string("File not found") : "Access to " + name.toStdString() + " denied");
        const QStringList expected = opcode == 1
                                         ? QStringList("[Request Refused]\t[" + shown + "] \t From\t[" +
                                                       platform::fromWire(kHostAddress) + "] \t not a firmware file")
                                         : QStringList();
        QCOMPARE(runLines(controls().updateLog), expected);
        QVERIFY(update().running() && serving().serving());
    }

    void filesThatDoNotOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "burnin.bin"
                                 << "missing";
        QTest::newRow("directory") << "cod_control.dat"
                                   << "directory";
        QTest::newRow("FIFO") << "armboot.bin"
                              << "fifo"; // must not wait for a writer
    }

    void filesThatDoNotOpen()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const std::string file = name.toStdString();
        if (kind == "directory")
            m_files->putDirectory(file);
        else if (kind == "fifo")
            m_files->putFifo(file);

        const transport::Datagram answer = answerTo(request(tftp::OpRRQ, file));
        QCOMPARE(opcodeOf(answer), std::uint16_t(tftp::OpERROR));
        QCOMPARE(numberOf(answer), std::uint16_t(1));
        QCOMPARE(errorTextOf(answer), "Cannot open file " + file); // the name only, no path of this host
        QCOMPARE(runLines(controls().updateLog),
                 QStringList({transferLine(file, kHostAddress),
                              platform::fromWire("[Transfer Failed]\t[" + file + "] \t To Ethernet Module\t[" +
                                                 kHostAddress + "] \t not in the firmware folder")}));
        QVERIFY(update().running() && serving().serving()); // the module may ask again
    }

    void aStageFileStartsItsCountdown()
    {
        const std::string image = patternBytes(200000);
        m_files->put("Image", image);
        controls().transferGauge->setProgress(55);

        std::string fetched;
        whileServing([&] { fetched = curlFetch("Image", *m_scratch); });
        QVERIFY(fetched == image);
        QTRY_VERIFY(!mainWindow().progress().transferTimer()->isActive()); // the completion has been handled

        QCOMPARE(runLines(controls().updateLog), QStringList(transferLine("Image", kHostAddress)));
        QCOMPARE(countingDown(), protocol::kStageFlashSeconds[0]);
        QVERIFY(!controls().flashGauge->isHidden() && controls().flashGauge->progress() == 0);
        QCOMPARE(controls().transferGauge->progress(), 100);
    }

    void theEndMarkerEndsTheRun()
    {
        deliverReply(mainWindow(), "M1", "00-1A-2B-00-00-01", kHostAddress);
        complete("Firmware.img");

        std::string fetched;
        whileServing([&] { fetched = curlFetch("device_OK", *m_scratch); });
        QCOMPARE(fetched, std::string("ok"));
        QTRY_VERIFY(!mainWindow().progress().transferTimer()->isActive());

        QCOMPARE(controls().deviceList->rowCount() + controls().updateList->rowCount(), 0);
        QVERIFY(pagesUnlocked() && !update().running());
        QVERIFY(controls().transferGauge->isHidden() && controls().flashGauge->isHidden());
        QCOMPARE(runLines(controls().updateLog),
                 QStringList({transferLine("Firmware.img", kHostAddress), transferLine("device_OK", kHostAddress)}) +
                     kClosingLines);
        QVERIFY(!serving().serving() && tftpPortFree()); // the run is over: so is serving
    }

    // The module cannot go on without it: the run ends, in failure.
    void aDeletedEndMarkerStillEndsTheRun()
    {
        deliverReply(mainWindow(), "M1", "00-1A-2B-00-00-01", kHostAddress);
        complete("Firmware.img");
        m_files->remove("device_OK");
        const transport::Datagram answer = answerTo(request(tftp::OpRRQ, "device_OK"));

        QCOMPARE(numberOf(answer), std::uint16_t(1));
        QCOMPARE(errorTextOf(answer), std::string("Cannot open file device_OK"));
        QTRY_VERIFY(pagesUnlocked() && !serving().serving());
        QCOMPARE(controls().deviceList->rowCount(), 0);
        QVERIFY(!runLines(controls().updateLog).contains(kClosingLines.last()));
        QVERIFY(lines(controls().updateLog).last().startsWith("Firmware Update Failed: "));
        QVERIFY(controls().saveReportButton->isEnabled()); // the run is over
    }

    // A failed transfer is logged and books no stage: the next file's countdown is its own.
    void aFailedTransferIsLoggedAndBooksNothing()
    {
        m_files->put("burnin.bin", patternBytes(3000));
        m_files->put("armboot.bin", patternBytes(900));
        whileServing([&] {
            RawPeer module(kHostAddress);
            module.send(kTftpPort, request(tftp::OpRRQ, "burnin.bin"));
            const transport::Datagram first = module.expect();
            module.send(first.peerPort, std::string("\0\5\0\0flash full\0", 16));
        });
        QTRY_VERIFY(!mainWindow().progress().transferTimer()->isActive());
        QCOMPARE(runLines(controls().updateLog).value(1),
                 platform::fromWire("[Transfer Failed]\t[burnin.bin] \t To Ethernet Module\t[" + kHostAddress +
                                    "] \t Operation aborted"));
        QCOMPARE(countingDown(), 0);

        std::string fetched;
        whileServing([&] { fetched = curlFetch("armboot.bin", *m_scratch); });
        QCOMPARE(fetched.size(), std::size_t(900));
        QTRY_VERIFY(!mainWindow().progress().transferTimer()->isActive());
        QCOMPARE(runLines(controls().updateLog).value(2), transferLine("armboot.bin", kHostAddress));
        QCOMPARE(countingDown(), protocol::kStageFlashSeconds[3]);
    }

    void aRepeatedRequestWhileTheFirstRuns()
    {
        m_files->put("Image", patternBytes(5000));
        int firstPort = 0;
        int secondPort = 0;
        whileServing([&] {
            RawPeer module(kHostAddress);
            module.send(kTftpPort, request(tftp::OpRRQ, "Image"));
            firstPort = module.expect().peerPort;
            module.send(kTftpPort, request(tftp::OpRRQ, "Image"));
            secondPort = module.expect().peerPort;
        });
        QVERIFY(firstPort != 0 && secondPort != 0 && firstPort != secondPort);
        QCOMPARE(transferLines(controls().updateLog), 1);
    }

    // Cancelling asks first. A stray Space in a run reaches no button that ends it,
    // "Continue" leaves the module's transfer going, and "Stop Update" ends it: the
    // module gets an error, the port closes.
    void cancelAsksFirst()
    {
        m_files->put("Image", patternBytes(50000));
        controls().pages->setCurrentWidget(controls().firmwarePage);
        mainWindow().show();
        QVERIFY(QTest::qWaitForWindowActive(&mainWindow()));
        controls().flashGauge->show();
        mainWindow().progress().countdownTimer()->start();
        RawPeer module(kHostAddress);
        transport::Datagram block;
        whileServing([&] {
            module.send(kTftpPort, request(tftp::OpRRQ, "Image"));
            block = module.expect();
        });
        QCOMPARE(opcodeOf(block), std::uint16_t(tftp::OpDATA));
        QVERIFY(controls().cancelButton->isEnabled());

        // Space wherever the keyboard is in the window: no question, no stop. (With no
        // window manager, the window is active again only when asked.)
        const auto strayKeyEndsNothing = [this] {
            mainWindow().activateWindow();
            if (!QTest::qWaitForWindowActive(&mainWindow()))
                return false;
            MessageBoxCloser boxes;
            QWidget* focus = QApplication::focusWidget();
            if (focus)
                QTest::keyClick(focus, Qt::Key_Space);
            return focus && focus != controls().cancelButton && boxes.shown.empty() && update().running();
        };
        QVERIFY(strayKeyEndsNothing());

        const std::vector<std::pair<QString, QString>> question = {
            {"Cancel Update", "Stop the update of M1? The module may be left without working firmware."}};
        {
            MessageBoxCloser carryOn("Continue");
            QTest::mouseClick(controls().cancelButton, Qt::LeftButton);
            QCOMPARE(carryOn.shown, question);
            QCOMPARE(carryOn.buttons, std::vector<QStringList>({{"Continue", "Stop Update"}})); // the default first
        }
        QVERIFY(update().running() && serving().serving());
        QVERIFY(strayKeyEndsNothing());
        whileServing([&] {
            module.send(block.peerPort, ack(1));
            block = module.expect();
        });
        QCOMPARE(opcodeOf(block), std::uint16_t(tftp::OpDATA)); // the transfer goes on
        QCOMPARE(numberOf(block), std::uint16_t(2));

        {
            MessageBoxCloser stop("Stop Update");
            QTest::mouseClick(controls().cancelButton, Qt::LeftButton);
            QCOMPARE(stop.shown, question);
        }
        transport::Datagram ending = module.expect();
        while (opcodeOf(ending) == tftp::OpDATA) // a block sent again before the end
            ending = module.expect();
        QCOMPARE(opcodeOf(ending), std::uint16_t(tftp::OpERROR));
        QVERIFY(!serving().serving() && tftpPortFree());
        QVERIFY(pagesUnlocked());
        QVERIFY(!countingDown() && !mainWindow().progress().transferTimer()->isActive());
        QVERIFY(controls().transferGauge->isHidden() && controls().flashGauge->isHidden());
        QCOMPARE(lines(controls().updateLog).last(), QString("Firmware Update Cancelled"));
    }

    // The pages unlock when the end marker is asked for; a run started at once
    // leaves the earlier module its whole end marker, and the log says whose
    // success it was. The new run has the port meanwhile.
    void aRunStartedWhileTheLastEndMarkerIsSent()
    {
        const std::string endMarker = patternBytes(20 * 512 + 7);
        m_files->put("device_OK", endMarker);
        complete("Firmware.img");
        RawPeer first(kHostAddress);
        transport::Datagram block;
        whileServing([&] {
            first.send(kTftpPort, request(tftp::OpRRQ, "device_OK"));
            block = first.expect();
        });
        QCOMPARE(numberOf(block), std::uint16_t(1));
        QVERIFY(pagesUnlocked());

        deliverReply(mainWindow(), "M2", "00-1A-2B-00-00-02", kHostAddress);
        controls().updateButton->click();
        QVERIFY(update().running() && serving().serving());
        QCOMPARE(lines(controls().updateLog).mid(0, 3),
                 QStringList({"Update Firmware Start", kClosingLines[1],
                              "[Target Module]\t[M2] \t IP [10.99.0.1] \t MAC [00-1A-2B-00-00-02]"}));

        std::string received;
        whileServing([&] {
            while (opcodeOf(block) == tftp::OpDATA) {
                received += payloadOf(block);
                first.send(block.peerPort, ack(numberOf(block)));
                if (payloadOf(block).size() < 512)
                    break;
                block = first.expect();
            }
        });
        QCOMPARE(received.size(), endMarker.size());
        QVERIFY(received == endMarker);
        const QStringList earlierSuccess =
            QStringList(platform::fromWire("[Earlier Run]\t To Ethernet Module\t[" + kHostAddress + "]")) +
            kClosingLines;
        QTRY_COMPARE(runLines(controls().updateLog), earlierSuccess);
        QVERIFY(update().running() && serving().serving() && !tftpPortFree());

        // The new run serves its own module as usual.
        std::string fetched;
        whileServing([&] { fetched = curlFetch("Firmware.img", *m_scratch); });
        QCOMPARE(fetched, std::string("firmware"));
        QTRY_COMPARE(runLines(controls().updateLog).last(), transferLine("Firmware.img", kHostAddress));
        QCOMPARE(runLines(controls().updateLog).count(kClosingLines.last()), 1);
    }

    // The watchdog: a module that asks for nothing for 30 s beyond its stage's
    // flashing time is said silent, once; the run stays open and can be cancelled.
    void aSilentModuleIsSaidOnce()
    {
        {
            MessageBoxCloser stop("Stop Update");
            update().cancel(); // the run of init, on the steady clock
        }
        auto now = update::Clock::now();
        serving().setClock([&now] { return now; });
        deliverReply(mainWindow(), "M1", "00-1A-2B-00-00-01", kHostAddress);
        controls().updateButton->click();
        m_files->put("burnin.bin");
        complete("burnin.bin");
        now += std::chrono::seconds(54);
        serving().tick();
        QCOMPARE(lines(controls().updateLog).filter("[Module Silent]"), QStringList());
        for (const int seconds : {1, 10}) {
            now += std::chrono::seconds(seconds);
            serving().tick();
        }
        QCOMPARE(lines(controls().updateLog).filter("[Module Silent]"),
                 QStringList("[Module Silent]\t[M1] nothing asked for 55 s after burnin.bin"));
        QVERIFY(update().running() && serving().serving() && controls().cancelButton->isEnabled());
    }

    void theTransferGauge_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("shown");
        QTest::newRow("25,000,000 of 30,000,000") << qint64(30000000) << qint64(25000000) << 83;
        QTest::newRow("999,999 of 1,000,000") << qint64(1000000) << qint64(999999) << 99;
        QTest::newRow("empty file") << qint64(0) << qint64(0) << 0;
        QTest::newRow("2.5 of 3 GiB") << (qint64(3) << 30) << (qint64(5) << 29) << 83;
    }

    void theTransferGauge()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, position);
        QFETCH(int, shown);
        mainWindow().progress().follow([=] { return update::RunServer::Progress{position, size}; });
        controls().transferGauge->setProgress(0);
        mainWindow().progress().showTransferProgress();
        QCOMPARE(controls().transferGauge->progress(), shown);

        // The transfer has ended before its completion arrives; a tick in between
        // still shows where it got to.
        mainWindow().progress().follow([] { return std::nullopt; });
        mainWindow().progress().showTransferProgress();
        QCOMPARE(controls().transferGauge->progress(), shown);
    }

    void theCountdowns_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<int>>("ticks");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("Image") << "Image" << QList<int>{0, 60, 120, 150} << QList<int>{0, 50, 100, 100};
        QTest::newRow("cod_control.dat") << "cod_control.dat" << QList<int>{3} << QList<int>{33};
    }

    void theCountdowns()
    {
        QFETCH(QString, file);
        QFETCH(QList<int>, ticks);
        QFETCH(QList<int>, shown);
        m_files->put(file.toStdString());
        complete(file.toStdString());
        QCOMPARE(countingDown(), protocol::kStageFlashSeconds[*protocol::stageOf(file.toStdString())]);
        for (int i = 0; i < ticks.size(); ++i) {
            tickCountdown(ticks[i] - mainWindow().progress().stageTicks());
            QCOMPARE(mainWindow().progress().stageTicks(), ticks[i]);
            QCOMPARE(controls().flashGauge->percentDone(), shown[i]);
        }
    }

    void theNextStageTakesOverTheCountdown()
    {
        m_files->put("Image");
        complete("Image");
        tickCountdown(30);
        complete("Firmware.img");
        QCOMPARE(countingDown(), protocol::kStageFlashSeconds[1]);
        QCOMPARE(mainWindow().progress().stageTicks(), 0);
        QCOMPARE(controls().flashGauge->percentDone(), 0);
        tickCountdown(10);
        QCOMPARE(controls().flashGauge->percentDone(), 25);
    }

    // Under the sanitizers this is the proof that the tick never reads a transfer
    // that has ended, nor races with the transfer that runs. A module may fetch each
    // stage file four times.
    void theTickRunsWhileTransfersEnd()
    {
        const std::string image = patternBytes(48 * 1024);
        for (const std::string_view stageFile : protocol::kStageFiles)
            m_files->put(std::string(stageFile), image);
        QTimer fastTick;
        fastTick.setInterval(0);
        connect(&fastTick, &QTimer::timeout, this, [this] { mainWindow().progress().showTransferProgress(); });
        fastTick.start();
        int intact = 0;
        whileServing([&] {
            RawPeer module(kHostAddress);
            for (const std::string_view stageFile : protocol::kStageFiles)
                for (int i = 0; i < 4; ++i)
                    intact += fetch(module, kTftpPort, request(tftp::OpRRQ, std::string(stageFile))) == image ? 1 : 0;
        });
        fastTick.stop();
        QCOMPARE(intact, 20);
        QTRY_COMPARE(controls().transferGauge->progress(), 100);
    }
};

ZDV_GUI_TEST_MAIN(FileServingTest)

#include "FileServingTest.moc"
