// "Update Firmware": the file checks, the command on the wire, the locked pages,
// the popup and a busy TFTP port, offscreen in a private virtual LAN.
#include "FirmwareTestSupport.h"
#include "GuiTestMain.h"
#include "Latin1.h"
#include "Socket.h"
#include "TCGauge.h"
#include "TListView.h"
#include "Unit1.h"
#include "Unit4.h"
#include "VirtualLan.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <optional>

using firmwaretest::deliverReply;
using firmwaretest::HostInLan;
using firmwaretest::MessageBoxCloser;
using firmwaretest::ProgramFiles;

namespace
{
// What a module hears on the client port.
class CommandEar
{
  public:
    explicit CommandEar(const VirtualLan& lan)
    {
        NamespaceScope inModule(lan.moduleNamespace(1));
        m_socket.emplace();
        m_socket->bind("0.0.0.0", 8000);
    }
    std::optional<std::string> next(int timeoutMs = 2000)
    {
        if (!waitReadable(m_socket->fd(), timeoutMs))
            return std::nullopt;
        auto datagram = receiveDatagram(m_socket->fd(), 2048, false);
        return datagram ? std::optional(datagram->bytes) : std::nullopt;
    }

  private:
    std::optional<UdpSocket> m_socket;
};

QStringList lines(const QPlainTextEdit* memo)
{
    return memo->toPlainText().split('\n', Qt::SkipEmptyParts);
}

const std::string mac1 = "00-1A-2B-00-00-01";
const std::string mac2 = "00-1A-2B-00-00-02";

std::string command(const std::string& host, const std::string& mac)
{
    return "zemta_03: 00010000000000000000" + host + std::string(80 - host.size(), ' ') + mac + "   ";
}
} // namespace

class UpdateCommandTest : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<HostInLan> m_host;
    std::unique_ptr<ProgramFiles> m_files;
    std::unique_ptr<CommandEar> m_ear;
    std::unique_ptr<TForm1> m_form;

    TForm1& form() { return *m_form; }

    bool pagesLocked()
    {
        return !form().TabSheet1->isEnabled() && !form().TabSheet2->isEnabled() && !form().BitBtn2->isEnabled();
    }

  private slots:
    void initTestCase()
    {
        if (const auto why = VirtualLan::unavailableReason())
            QSKIP(why->c_str());
        m_host = std::make_unique<HostInLan>(1);
    }

    void cleanupTestCase() { m_host.reset(); }

    void init()
    {
        m_host->errors.clear();
        m_files = std::make_unique<ProgramFiles>();
        m_files->put("Firmware.img");
        m_files->put("device_OK", "");
        m_ear = std::make_unique<CommandEar>(m_host->lan());
        m_form = std::make_unique<TForm1>();
        form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&form()));
    }

    void cleanup()
    {
        m_form.reset();
        m_ear.reset();
        m_files.reset();
    }

    void theCommandOnTheWire_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("searchAfterReplies");
        QTest::addColumn<int>("presses");
        QTest::addColumn<bool>("selectFirstRow");
        QTest::addColumn<QByteArray>("expected");
        const auto bytes = [](const std::string& s) { return QByteArray::fromStdString(s); };
        QTest::newRow("host 192.168.1.10")
            << "192.168.1.10" << false << 1 << false << bytes(command("192.168.1.10", mac2));
        QTest::newRow("no host address") << "" << false << 1 << false << bytes(command("", mac2));
        QTest::newRow("search without replies yet")
            << "10.99.0.1" << true << 1 << false << bytes(command("10.99.0.1", std::string(17, '\xFF')));
        QTest::newRow("third press") << "10.99.0.1" << false << 3 << false << bytes(command("10.99.0.1", mac2));
        // The command names the module of the last reply, whatever row is selected.
        QTest::newRow("first row selected") << "10.99.0.1" << false << 1 << true << bytes(command("10.99.0.1", mac2));
    }

    void theCommandOnTheWire()
    {
        QFETCH(QString, host);
        QFETCH(bool, searchAfterReplies);
        QFETCH(int, presses);
        QFETCH(bool, selectFirstRow);
        QFETCH(QByteArray, expected);

        form().m_hostIP = host.toStdString();
        deliverReply(form(), "B-last", mac2);
        deliverReply(form(), "A-first", mac1);
        deliverReply(form(), "B-last", mac2);
        if (selectFirstRow) {
            form().ListView1->Item(0)->setSelected(true);
            form().ListView2->Item(0)->setSelected(true);
        }
        if (searchAfterReplies) {
            form().BitBtn1->click();
            QCOMPARE(m_ear->next(), std::optional<std::string>("zemta_02:"));
        }

        for (int press = 1; press <= presses; ++press) {
            form().BitBtn2Click(form().BitBtn2); // the button is locked from the first press on
            const auto heard = m_ear->next();
            QVERIFY(heard);
            QCOMPARE(heard->size(), std::size_t(130));
            QCOMPARE(QByteArray::fromStdString(*heard), expected);
            QCOMPARE(lines(form().Memo3).size(), press);
            QCOMPARE(lines(form().Memo3).last(), fromWire(*heard));
        }
        QCOMPARE(m_host->errors, QStringList());
    }

    void missingFilesStopBeforeTheRun_data()
    {
        QTest::addColumn<QString>("firmware"); // "file", "missing", "directory" or "fifo"
        QTest::addColumn<QString>("endMarker");
        QTest::addColumn<QString>("box");
        const QString noFirmware = QStringLiteral("『Firmware』not exist ");
        const QString noMarker = QStringLiteral("『device_OK』not exist ");
        QTest::newRow("Firmware.img missing") << "missing"
                                              << "file" << noFirmware;
        QTest::newRow("both missing") << "missing"
                                      << "missing" << noFirmware;
        QTest::newRow("device_OK missing") << "file"
                                           << "missing" << noMarker;
        QTest::newRow("Firmware.img a directory") << "directory"
                                                  << "file" << noFirmware;
        QTest::newRow("device_OK a FIFO") << "file"
                                          << "fifo" << noMarker; // must not wait for a writer
    }

    void missingFilesStopBeforeTheRun()
    {
        QFETCH(QString, firmware);
        QFETCH(QString, endMarker);
        QFETCH(QString, box);
        for (const auto& [name, kind] :
             {std::pair{std::string("Firmware.img"), firmware}, std::pair{std::string("device_OK"), endMarker}}) {
            if (kind == "missing")
                m_files->remove(name);
            else if (kind == "directory")
                m_files->putDirectory(name);
            else if (kind == "fifo")
                m_files->putFifo(name);
        }
        form().m_finalSeen = true;
        form().m_stageRequested.fill(true);
        form().Memo1->setPlainText("earlier run");

        MessageBoxCloser boxes;
        form().BitBtn2->click();

        const std::vector<std::pair<QString, QString>> expected = {{QStringLiteral("Operate Error"), box}};
        QCOMPARE(boxes.shown, expected);
        QCOMPARE(form().m_slots[3], (unsigned char)'1');
        QVERIFY(!form().m_finalSeen);
        QCOMPARE(form().m_stageRequested, (std::array<bool, 5>{}));
        QVERIFY(!Form4);
        QVERIFY(form().BitBtn2->isEnabled() && form().TabSheet1->isEnabled() && form().TabSheet2->isEnabled());
        QCOMPARE(form().Memo1->toPlainText(), QStringLiteral("earlier run"));
        QVERIFY(!form().TFTPServer.Active());
        QCOMPARE(m_ear->next(300), std::nullopt);
        QCOMPARE(m_host->errors, QStringList());
    }

    void aRunLocksThePagesAndShowsThePopup()
    {
        form().CGauge1->SetProgress(40);
        form().CGauge2->SetProgress(70);
        form().m_transferLogged = true;
        form().BitBtn2->click();

        QVERIFY(pagesLocked());
        QCOMPARE(lines(form().Memo1), QStringList({"Update Firmware Start", "@" + QString(36, '=') + "@"}));
        QCOMPARE(form().CGauge1->Progress(), 0);
        QCOMPARE(form().CGauge2->Progress(), 0);
        QVERIFY(form().CGauge1->isHidden() && form().CGauge2->isHidden());
        QVERIFY(!form().m_transferLogged);
        QVERIFY(form().TFTPServer.Active());
        QVERIFY(m_ear->next());

        TForm4* popup = Form4;
        QVERIFY(popup && popup->isVisible());
        QCOMPARE(popup->parentWidget(), &form());
        QCOMPARE(popup->windowTitle(), QStringLiteral("negotiate!!!"));
        QVERIFY(popup->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(popup->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY((popup->geometry().center() - form().geometry().center()).manhattanLength() <= 2);
        QCOMPARE(popup->Panel1->size(), QSize(272, 48));
        QCOMPARE(popup->Label1->text(), QStringLiteral("negotiate with ethernet module"));
        QCOMPARE(popup->Label2->text(), QStringLiteral("please wait..."));
        for (QLabel* label : {popup->Label1, popup->Label2}) {
            QCOMPARE(label->font().family(), QStringLiteral("Arial"));
            QVERIFY(label->font().bold() && label->font().pixelSize() == 13);
        }
        QVERIFY(popup->Timer1->isActive() && popup->Timer1->interval() == 7000);
        if (const QString shots = qEnvironmentVariable("ZDV_SCREENSHOTS"); !shots.isEmpty())
            popup->grab().save(shots + "/negotiation-popup.png");
        popup->Timer1Timer(popup->Timer1);
        QVERIFY(!popup->isVisible() && !popup->Timer1->isActive());
        QCOMPARE(Form4, popup); // hidden, kept until the main window goes

        // The module's last request ends the run; a new press starts another one.
        std::string name = "device_OK";
        bool grant = true;
        TStream* stream = nullptr;
        bool freeOnComplete = true;
        form().TFTPServerReadFile(form().TFTPServer, name, {"10.99.0.11", 1024}, grant, stream, freeOnComplete);
        delete stream;
        QVERIFY(form().BitBtn2->isEnabled());
        form().BitBtn2->click();
        QVERIFY(pagesLocked());
        QVERIFY(Form4 != popup && Form4->isVisible());
        QCOMPARE(lines(form().Memo1).size(), 2);
        QCOMPARE(lines(form().Memo3).size(), 2);
        QVERIFY(m_ear->next());
        QCOMPARE(m_host->errors, QStringList());
    }

    void aBusyTftpPortEndsTheRunBeforeTheCommand()
    {
        UdpSocket holder; // another program on port 69
        holder.bind("0.0.0.0", 69);
        form().BitBtn2->click();

        QCOMPARE(m_host->errors, QStringList({"Could not bind socket. Address and port are already in use."}));
        QVERIFY(pagesLocked());
        QVERIFY(Form4 && Form4->isVisible());
        QCOMPARE(lines(form().Memo1).size(), 2);
        QVERIFY(!form().TFTPServer.Active());
        QVERIFY(form().Memo3->toPlainText().isEmpty());
        QCOMPARE(m_ear->next(300), std::nullopt);
    }
};

ZDV_GUI_TEST_MAIN(UpdateCommandTest)

#include "UpdateCommandTest.moc"
