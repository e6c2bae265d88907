// Serving the firmware files over TFTP and following the run: the log, the
// gauges, the countdowns and the end marker, with real TFTP clients and raw
// peers against the window's own server, in a private virtual LAN.
#include "FirmwareTestSupport.h"
#include "GuiTestMain.h"
#include "Latin1.h"
#include "MainWindow.h"
#include "PercentGauge.h"
#include "ProgramDirectory.h"
#include "SortedListView.h"
#include "TftpPackets.h"
#include "TftpTestSupport.h"
#include "VirtualLan.h"

#include "LogView.h"
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <memory>

using firmwaretest::deliverReply;
using firmwaretest::FakeArp;
using firmwaretest::ProgramFiles;
using firmwaretest::whileServing;
using namespace tftptest;

namespace
{
constexpr int tftpPort = 69;

QStringList lines(const QPlainTextEdit* memo)
{
    return memo->toPlainText().split('\n', Qt::SkipEmptyParts);
}

int transferLines(const QPlainTextEdit* memo)
{
    return static_cast<int>(lines(memo).filter("[Transfer File]\t").size());
}

const QStringList closingLines = {"[Transfer File Complete]", "@" + QString(36, '=') + "@",
                                  "Firmware Update Success!!!"};

std::string curlFetch(const std::string& name, const TempDir& into)
{
    const std::string out = into / "fetched";
    std::filesystem::remove(out);
    runProgram({"curl", "-s", "--tftp-blksize", "1428", "-o", out, "tftp://127.0.0.1/" + name});
    return readFile(out);
}

std::string atftpFetch(const std::string& name, const TempDir& into)
{
    const std::string out = into / "fetched";
    std::filesystem::remove(out);
    runProgram({"atftp", "-g", "-r", name, "-l", out, "127.0.0.1"});
    return readFile(out);
}

// A request answered at once from the server port, as a raw peer sees it.
Datagram answerTo(const std::string& requestBytes)
{
    Datagram answer;
    whileServing([&] {
        RawPeer peer;
        peer.send(tftpPort, requestBytes);
        answer = peer.expect();
    });
    return answer;
}
} // namespace

class FileServingTest : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<HostInLan> m_host;
    std::unique_ptr<ProgramFiles> m_files;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<TempDir> m_scratch;

    MainWindow& mainWindow() { return *m_mainWindow; }

    struct Answer {
        std::string fileName;
        bool grant = true;
        std::unique_ptr<Stream> stream;
    };
    // The read request handler called directly, as the server calls it.
    Answer readFile(const std::string& name, const std::string& peer = "10.99.0.11")
    {
        Answer answer{name, true, nullptr};
        Stream* stream = nullptr;
        mainWindow().firmwareUpdate().serveFile(answer.fileName, {peer, 2048}, answer.grant, stream);
        answer.stream.reset(stream);
        return answer;
    }

    // A whole successful transfer of a file, without the network.
    void complete(const std::string& name)
    {
        readFile(name);
        mainWindow().firmwareUpdate().onTransferComplete(true);
    }

    // The one countdown that runs, or null.
    QTimer* runningCountdown()
    {
        QTimer* running = nullptr;
        for (std::size_t stage = 0; stage < firmwareStages.size(); ++stage) {
            QTimer* timer = mainWindow().progress().countdownTimer(stage);
            if (timer->isActive())
                running = running ? nullptr : timer;
        }
        return running;
    }

    void tickCountdown(int ticks)
    {
        for (std::size_t stage = 0; stage < firmwareStages.size(); ++stage)
            if (mainWindow().progress().countdownTimer(stage) == runningCountdown())
                for (int i = 0; i < ticks; ++i)
                    mainWindow().progress().countdownTick(stage);
    }

  private slots:
    void initTestCase()
    {
        if (const auto why = VirtualLan::unavailableReason())
            QSKIP(why->c_str());
        m_host = std::make_unique<HostInLan>(0);
    }

    void cleanupTestCase() { m_host.reset(); }

    void init()
    {
        m_host->errors.clear();
        m_files = std::make_unique<ProgramFiles>();
        m_scratch = std::make_unique<TempDir>();
        m_mainWindow = std::make_unique<MainWindow>();
        mainWindow().firmwareUpdate().server().setActive(true); // as the first update run does
    }

    void cleanup()
    {
        m_mainWindow.reset();
        m_scratch.reset();
        m_files.reset();
        QCOMPARE(m_host->errors, QStringList());
    }

    void aRequestIsLoggedAndOpenedFromTheProgramDirectory()
    {
        m_files->put("Image", "abc");
        const Answer answer = readFile("Image", "192.168.1.20");

        QCOMPARE(toWire(lines(mainWindow().controls().updateLog).value(0)),
                 std::string("[Transfer File]\t[Image] \t To Ethernet Module\t[192.168.1.20]"));
        QVERIFY(answer.grant && answer.stream);
        QCOMPARE(answer.fileName, programDirectory() + "/Image");
        std::string bytes(3, '\0');
        QCOMPARE(answer.stream->read(bytes.data(), 3), std::size_t(3));
        QCOMPARE(bytes, std::string("abc"));
        QCOMPARE(mainWindow().progress().servedSize(), 3);
        QVERIFY(mainWindow().firmwareUpdate().state().stagesRequested[0]);
        QVERIFY(mainWindow().progress().transferTimer()->isActive());
    }

    void refusedRequests_data()
    {
        QTest::addColumn<int>("opcode");
        QTest::addColumn<QString>("name");
        QTest::newRow("backslash") << 1 << "..\\x";
        QTest::newRow("colon") << 1 << "C:x";
        QTest::newRow("slash") << 1 << "sub/x";
        QTest::newRow("write request") << 2 << "upload.bin";
    }

    void refusedRequests()
    {
        QFETCH(int, opcode);
        QFETCH(QString, name);
        const Datagram answer = answerTo(request(static_cast<std::uint16_t>(opcode), name.toStdString()));

        QCOMPARE(opcodeOf(answer), std::uint16_t(tftp::OpERROR));
        QCOMPARE(numberOf(answer), std::uint16_t(2));
        QCOMPARE(errorTextOf(answer), "Access to " + name.toStdString() + " denied");
        QVERIFY(lines(mainWindow().controls().updateLog).isEmpty());
        QCOMPARE(mainWindow().firmwareUpdate().state().stagesRequested, (std::array<bool, 5>{}));
        QVERIFY(!std::filesystem::exists(ProgramFiles::path("upload.bin")));
        QVERIFY(!std::filesystem::exists("upload.bin"));
        QVERIFY(!mainWindow().controls().transferGauge->isHidden() &&
                mainWindow().progress().transferTimer()->isActive()); // every datagram does that
    }

    void filesThatDoNotOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("stage");
        QTest::newRow("missing") << "burnin.bin"
                                 << "missing" << 2;
        QTest::newRow("directory") << "cod_control.dat"
                                   << "directory" << 4;
        QTest::newRow("FIFO") << "armboot.bin"
                              << "fifo" << 3; // must not wait for a writer
        QTest::newRow("empty name") << ""
                                    << "missing" << -1;
    }

    void filesThatDoNotOpen()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(int, stage);
        const std::string file = name.toStdString();
        if (kind == "directory")
            m_files->putDirectory(file);
        else if (kind == "fifo")
            m_files->putFifo(file);

        const Datagram answer = answerTo(request(tftp::OpRRQ, file));
        QCOMPARE(opcodeOf(answer), std::uint16_t(tftp::OpERROR));
        QCOMPARE(numberOf(answer), std::uint16_t(1));
        QCOMPARE(errorTextOf(answer), "Cannot open file " + programDirectory() + "/" + file);
        QCOMPARE(transferLines(mainWindow().controls().updateLog), 1);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(mainWindow().firmwareUpdate().state().stagesRequested[i], i == stage);
        QCOMPARE(mainWindow().firmwareUpdate().server().transferCount(), std::size_t(0));
    }

    void aStageFileStartsItsCountdownAndLowerCaseImageNone()
    {
        const std::string image = patternBytes(200000);
        m_files->put("Image", image);
        m_files->put("image", image.substr(0, 777));
        mainWindow().controls().transferGauge->setProgress(55);

        std::string fetched;
        whileServing([&] { fetched = curlFetch("Image", *m_scratch); });
        QCOMPARE(fetched.size(), image.size());
        QVERIFY(fetched == image);
        QTRY_VERIFY(!mainWindow().progress().transferTimer()->isActive()); // the completion has been handled

        QCOMPARE(lines(mainWindow().controls().updateLog),
                 QStringList({"[Transfer File]\t[Image] \t To Ethernet Module\t[127.0.0.1]"}));
        QCOMPARE(runningCountdown(), mainWindow().progress().countdownTimer(0));
        QVERIFY(!mainWindow().controls().flashGauge->isHidden() && mainWindow().controls().flashGauge->progress() == 0);
        QCOMPARE(mainWindow().controls().transferGauge->progress(), 100);
        QVERIFY(!mainWindow().firmwareUpdate().state().stagesRequested[0] &&
                !mainWindow().firmwareUpdate().state().transferLogged);

        tickCountdown(7);
        whileServing([&] { fetched = atftpFetch("image", *m_scratch); });
        QCOMPARE(fetched, image.substr(0, 777));
        QTRY_VERIFY(!mainWindow().progress().transferTimer()->isActive());
        QCOMPARE(lines(mainWindow().controls().updateLog).size(), 2); // its "[Transfer File]" line only
        QCOMPARE(runningCountdown(), mainWindow().progress().countdownTimer(0));
        QCOMPARE(mainWindow().progress().stageTicks(), 7);
    }

    void theEndMarkerEndsTheRun()
    {
        m_files->put("device_OK", "ok");
        deliverReply(mainWindow(), "M1", "00-1A-2B-00-00-01");
        for (QWidget* w : {mainWindow().controls().devicePage, mainWindow().controls().firmwarePage,
                           static_cast<QWidget*>(mainWindow().controls().updateButton)})
            w->setEnabled(false);
        mainWindow().controls().flashGauge->show();
        FakeArp arp;

        std::string fetched;
        whileServing([&] { fetched = curlFetch("device_OK", *m_scratch); });
        QCOMPARE(fetched, std::string("ok"));
        QTRY_VERIFY(!mainWindow().progress().transferTimer()->isActive());

        QCOMPARE(arp.calls(), std::string("-d\n"));
        QVERIFY(mainWindow().firmwareUpdate().state().endMarkerSeen);
        QCOMPARE(mainWindow().controls().deviceList->rowCount() + mainWindow().controls().updateList->rowCount(), 0);
        QVERIFY(mainWindow().controls().devicePage->isEnabled() && mainWindow().controls().firmwarePage->isEnabled() &&
                mainWindow().controls().updateButton->isEnabled());
        QVERIFY(mainWindow().controls().transferGauge->isHidden() && mainWindow().controls().flashGauge->isHidden());
        QCOMPARE(lines(mainWindow().controls().updateLog).mid(1), closingLines);

        // A later file of no stage closes again; an arp that cannot be found changes nothing.
        ::setenv("PATH", m_scratch->path().c_str(), 1);
        complete("device_OK");
        QCOMPARE(lines(mainWindow().controls().updateLog).mid(4),
                 QStringList("[Transfer File]\t[device_OK] \t To Ethernet Module\t[10.99.0.11]") + closingLines);
    }

    void aDeletedEndMarkerStillEndsTheRun()
    {
        deliverReply(mainWindow(), "M1", "00-1A-2B-00-00-01");
        mainWindow().controls().updateButton->setEnabled(false);
        const Datagram answer = answerTo(request(tftp::OpRRQ, "device_OK"));

        QCOMPARE(numberOf(answer), std::uint16_t(1));
        QCOMPARE(errorTextOf(answer), "Cannot open file " + programDirectory() + "/device_OK");
        QVERIFY(mainWindow().firmwareUpdate().state().endMarkerSeen &&
                mainWindow().controls().updateButton->isEnabled());
        QCOMPARE(mainWindow().controls().deviceList->rowCount(), 0);
        QCOMPARE(lines(mainWindow().controls().updateLog).size(), 1); // no closing lines
    }

    void aFailedTransferLeavesItsStageBooked()
    {
        m_files->put("burnin.bin", patternBytes(3000));
        m_files->put("armboot.bin", patternBytes(900));
        whileServing([&] {
            RawPeer module;
            module.send(tftpPort, request(tftp::OpRRQ, "burnin.bin"));
            const Datagram first = module.expect();
            module.send(first.peerPort, std::string("\0\5\0\0flash full\0", 16));
        });
        QTRY_VERIFY(!mainWindow().progress().transferTimer()->isActive());
        QVERIFY(mainWindow().firmwareUpdate().state().stagesRequested[2] &&
                mainWindow().firmwareUpdate().state().transferLogged);
        QVERIFY(!runningCountdown());

        std::string fetched;
        whileServing([&] { fetched = curlFetch("armboot.bin", *m_scratch); });
        QCOMPARE(fetched.size(), std::size_t(900));
        QTRY_VERIFY(!mainWindow().progress().transferTimer()->isActive());
        QCOMPARE(transferLines(mainWindow().controls().updateLog), 1); // burnin.bin's only
        QCOMPARE(runningCountdown(), mainWindow().progress().countdownTimer(2));
        QVERIFY(!mainWindow().firmwareUpdate().state().stagesRequested[2] &&
                mainWindow().firmwareUpdate().state().stagesRequested[3]);
    }

    void aRepeatedRequestWhileTheFirstRuns()
    {
        m_files->put("Image", patternBytes(5000));
        int firstPort = 0;
        int secondPort = 0;
        whileServing([&] {
            RawPeer module;
            module.send(tftpPort, request(tftp::OpRRQ, "Image"));
            firstPort = module.expect().peerPort;
            module.send(tftpPort, request(tftp::OpRRQ, "Image"));
            secondPort = module.expect().peerPort;
        });
        QVERIFY(firstPort != 0 && secondPort != 0 && firstPort != secondPort);
        QCOMPARE(mainWindow().firmwareUpdate().server().transferCount(), std::size_t(2));
        QCOMPARE(transferLines(mainWindow().controls().updateLog), 1);
    }

    void theTransferGauge_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("shown");
        QTest::newRow("25,000,000 of 30,000,000") << qint64(30000000) << qint64(25000000) << 83;
        QTest::newRow("999,999 of 1,000,000") << qint64(1000000) << qint64(999999) << 99;
        QTest::newRow("empty file") << qint64(0) << qint64(0) << 0;
    }

    void theTransferGauge()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, position);
        QFETCH(int, shown);
        m_files->putSparse("Firmware.img", size);
        Answer answer = readFile("Firmware.img");
        answer.stream->seek(position);
        mainWindow().controls().transferGauge->setProgress(0);
        mainWindow().progress().showTransferProgress();
        QCOMPARE(mainWindow().controls().transferGauge->progress(), shown);

        // The server frees the stream before the completion arrives; a tick in
        // between still shows where the transfer got to.
        answer.stream.reset();
        mainWindow().controls().transferGauge->setProgress(0);
        mainWindow().progress().showTransferProgress();
        QCOMPARE(mainWindow().controls().transferGauge->progress(), shown);
        mainWindow().firmwareUpdate().onTransferComplete(true);
        QCOMPARE(mainWindow().controls().transferGauge->progress(), 100);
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
        for (int i = 0; i < ticks.size(); ++i) {
            tickCountdown(ticks[i] - mainWindow().progress().stageTicks());
            QCOMPARE(mainWindow().progress().stageTicks(), ticks[i]);
            QCOMPARE(mainWindow().controls().flashGauge->percentDone(), shown[i]);
        }
    }

    void theNextStageTakesOverTheCountdown()
    {
        m_files->put("Image");
        m_files->put("Firmware.img");
        complete("Image");
        tickCountdown(30);
        complete("Firmware.img");
        QCOMPARE(runningCountdown(), mainWindow().progress().countdownTimer(1));
        QCOMPARE(mainWindow().progress().stageTicks(), 0);
        QCOMPARE(mainWindow().controls().flashGauge->percentDone(), 0);
        tickCountdown(10);
        QCOMPARE(mainWindow().controls().flashGauge->percentDone(), 25);
    }

    // Under the sanitizers this is the proof that the tick never reads a stream
    // its transfer has freed, nor races with the transfer that reads it.
    void theTickRunsWhileTransfersEnd()
    {
        const std::string image = patternBytes(48 * 1024);
        m_files->put("Image", image);
        QTimer fastTick;
        fastTick.setInterval(0);
        connect(&fastTick, &QTimer::timeout, this, [this] { mainWindow().progress().showTransferProgress(); });
        fastTick.start();
        int intact = 0;
        whileServing([&] {
            RawPeer module;
            for (int i = 0; i < 30; ++i)
                intact += fetch(module, tftpPort, request(tftp::OpRRQ, "Image")) == image ? 1 : 0;
        });
        fastTick.stop();
        QCOMPARE(intact, 30);
        QTRY_COMPARE(mainWindow().controls().transferGauge->progress(), 100);
    }
};

ZDV_GUI_TEST_MAIN(FileServingTest)

#include "FileServingTest.moc"
