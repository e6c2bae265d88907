// "Update Firmware": the file checks, the command on the wire, the locked pages,
// the popup and a busy TFTP port, offscreen in a private virtual LAN.
#include "FirmwareTestSupport.h"
#include "GuiTestMain.h"
#include "TftpTestSupport.h"
#include "VirtualLan.h"
#include "app/MainWindow.h"
#include "firmware/NegotiationPopup.h"
#include "firmware/ProgramDirectory.h"
#include "platform/Latin1.h"
#include "platform/PercentGauge.h"
#include "platform/ProgramSettings.h"
#include "platform/SortedListView.h"
#include "transport/UdpSocket.h"

#include "platform/LogView.h"
#include <QApplication>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <QRegularExpression>

#include <functional>
#include <map>
#include <memory>
#include <optional>

using firmwaretest::deliverReply;
using firmwaretest::fetchAsTheModule;
using firmwaretest::MessageBoxCloser;
using firmwaretest::ProgramFiles;

namespace
{
// What a module hears on the command port.
class CommandEar
{
  public:
    explicit CommandEar(const VirtualLan& lan)
    {
        NamespaceScope inModule(lan.moduleNamespace(1));
        // Built here and not as a plain member, which would be made before the scope above takes
        // effect. A socket stays in the namespace it was created in, so next() can be called from
        // the host's side.
        m_socket.emplace();
        m_socket->bind("0.0.0.0", 8000);
    }
    // Returns the bytes of the oldest datagram still queued, or nothing once the time is up.
    // Datagrams wait in the socket until read, so a test has to take the ones it expects before it
    // checks for silence.
    std::optional<std::string> next(int timeoutMs = 2000)
    {
        if (!transport::waitReadable(m_socket->fd(), timeoutMs))
            return std::nullopt;
        auto datagram = transport::receiveDatagram(m_socket->fd(), 2048, false);
        return datagram ? std::optional(datagram->bytes) : std::nullopt;
    }

  private:
    std::optional<transport::UdpSocket> m_socket;
};

// Skipping empty parts makes an empty log count as 0 lines; a plain split would give one empty
// line.
QStringList lines(const QPlainTextEdit* memo)
{
    return memo->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// Each of these is 17 characters long, so command() adds no 0xFF after them.
const std::string kMac1 = "00-1A-2B-00-00-01";
const std::string kMac2 = "00-1A-2B-00-00-02";
const std::string kMac3 = "00-1A-2B-00-00-03";

// The update command as it must leave: a MAC text shorter than its 17 bytes is followed by 0xFF.
std::string command(const std::string& host, const std::string& mac)
{
    return "zemta_03: 00010000000000000000" + host + std::string(80 - host.size(), ' ') + mac +
           std::string(17 - mac.size(), '\xFF') + "   ";
}

// Calls back when a negotiation popup is shown, before the code that showed it goes on.
class PopupShowWatch : public QObject
{
  public:
    // A filter on the application object sees the events of the widgets before they do, so the
    // popup need not exist yet when the watch is made.
    explicit PopupShowWatch(std::function<void()> shown) : m_shown(std::move(shown)) { qApp->installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<firmware::NegotiationPopup*>(watched))
            m_shown();
        // False lets the event go on to its receiver; true would swallow it.
        return false;
    }

  private:
    std::function<void()> m_shown;
};
} // namespace

// Plays the user and module 1 against a real main window. One virtual LAN serves the whole
// program, while files, command socket and window are made anew for each test and each data row,
// so no list, log or running update carries over. Most tests list a module with deliverReply,
// press the update button, then look at the box, the locks, the logs and what reached the command
// port.
class UpdateCommandTest : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<HostInLan> m_host;
    std::unique_ptr<ProgramFiles> m_files;
    std::unique_ptr<CommandEar> m_ear;
    std::unique_ptr<app::MainWindow> m_mainWindow;

    app::MainWindow& mainWindow() { return *m_mainWindow; }
    // The popup every run shows, or null before the first run.
    firmware::NegotiationPopup* negotiationPopup() { return mainWindow().findChild<firmware::NegotiationPopup*>(); }

    // What could change a running update is locked; the log stays readable and the run can be cancelled.
    bool lockedForRun()
    {
        // isEnabled() is also false when a parent is disabled, so the enabled cancel button and
        // log show that nothing around them is locked either.
        const app::MainWindowControls& c = mainWindow().controls();
        return !c.devicePage->isEnabled() && !c.updateButton->isEnabled() && !c.updateList->isEnabled() &&
               !c.chooseFolderButton->isEnabled() && c.cancelButton->isEnabled() && c.firmwarePage->isEnabled() &&
               c.updateLog->isEnabled();
    }

    bool unlocked()
    {
        // The cancel button is the one control that works the other way round: disabled while no
        // run is on.
        const app::MainWindowControls& c = mainWindow().controls();
        return c.devicePage->isEnabled() && c.updateButton->isEnabled() && c.updateList->isEnabled() &&
               c.chooseFolderButton->isEnabled() && !c.cancelButton->isEnabled();
    }

  private slots:
    void initTestCase()
    {
        // A skip here skips all the tests of the class, so they can rely on m_host being set.
        if (const auto why = VirtualLan::unavailableReason())
            QSKIP(why->c_str());
        m_host = std::make_unique<HostInLan>(1);
    }

    void cleanupTestCase() { m_host.reset(); }

    void init()
    {
        // The host object outlives the single test, so errors collected by the one before have to
        // go first.
        m_host->clearErrors();
        m_files = std::make_unique<ProgramFiles>();
        m_files->put("Firmware.img");
        // An empty end marker is enough for a run to start; the tests that press with these files
        // in place rely on it.
        m_files->put("device_OK", "");
        // Listening before the window exists, so that no datagram of the window can arrive while
        // nobody has the port.
        m_ear = std::make_unique<CommandEar>(m_host->lan());
        m_mainWindow = std::make_unique<app::MainWindow>();
        mainWindow().show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow()));
    }

    void cleanup()
    {
        // The window goes first, while the files it may still be serving are in place.
        m_mainWindow.reset();
        m_ear.reset();
        m_files.reset();
        // A chosen folder is stored in the settings and would be taken up by the window of the
        // next test.
        platform::openProgramSettings()->clear();
    }

    void theCommandOnTheWire_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("replies"); // "ID MAC", in order of arrival
        QTest::addColumn<int>("presses");
        // With -1 the row relies on a single listed module being taken without a selection.
        QTest::addColumn<int>("selectedRow"); // -1: none
        QTest::addColumn<QByteArray>("expected");
        const auto bytes = [](const std::string& s) { return QByteArray::fromStdString(s); };
        const QStringList one = {QString::fromStdString("A " + kMac1)};
        // Rows in caption order: A-first, B-last, B-later.
        const QStringList three = {QString::fromStdString("B-last " + kMac2),
                                   QString::fromStdString("A-first " + kMac1),
                                   QString::fromStdString("B-later " + kMac3)};
        QTest::newRow("the only module listed") << "10.99.0.1" << one << 1 << -1 << bytes(command("10.99.0.1", kMac1));
        // The command names the adapter the module answered on, not the link's address.
        QTest::newRow("the module's adapter") << "" << one << 1 << -1 << bytes(command("10.99.0.1", kMac1));
        QTest::newRow("a MAC of 12 hex digits")
            << "10.99.0.1" << QStringList("A 001A2B000001") << 1 << -1 << bytes(command("10.99.0.1", "001A2B000001"));
        QTest::newRow("a MAC with colons") << "10.99.0.1" << QStringList("A 00:1a:2b:00:00:01") << 1 << -1
                                           << bytes(command("10.99.0.1", "00:1a:2b:00:00:01"));
        // 5 characters, so twelve 0xFF bytes follow; the text goes out as the module gave it,
        // without being brought into another form.
        QTest::newRow("a MAC in a form of the module's own")
            << "10.99.0.1" << QStringList("A AA-0C") << 1 << -1 << bytes(command("10.99.0.1", "AA-0C"));
        QTest::newRow("third press") << "10.99.0.1" << one << 3 << -1 << bytes(command("10.99.0.1", kMac1));
        // Row 0 is A-first, which answered second. Taking the last reply would send the address of
        // B-later, and taking the first that of B-last.
        QTest::newRow("the selected row, not the last reply")
            << "10.99.0.1" << three << 1 << 0 << bytes(command("10.99.0.1", kMac1));
        QTest::newRow("the selected row, a later one")
            << "10.99.0.1" << three << 1 << 2 << bytes(command("10.99.0.1", kMac3));
    }

    void theCommandOnTheWire()
    {
        QFETCH(QString, host);
        QFETCH(QStringList, replies);
        QFETCH(int, presses);
        QFETCH(int, selectedRow);
        QFETCH(QByteArray, expected);

        mainWindow().link().hostAddress = host.toStdString();
        // The part before the first space is the ID and all the rest is the MAC text.
        for (const QString& reply : replies)
            deliverReply(mainWindow(), reply.section(' ', 0, 0).toStdString(), reply.section(' ', 1).toStdString());
        if (selectedRow >= 0)
            mainWindow().controls().updateList->row(selectedRow)->setSelected(true);

        for (int press = 1; press <= presses; ++press) {
            mainWindow().firmwareUpdate().start(); // the button is locked from the first press on
            const auto heard = m_ear->next();
            QVERIFY(heard);
            // Compared on its own so that a wrong length shows up as a number and not as two long
            // byte arrays.
            QCOMPARE(heard->size(), std::size_t(130));
            QCOMPARE(QByteArray::fromStdString(*heard), expected);
            // The log gains one line for each command, so press 3 has to leave 3 lines, the last
            // one being the datagram just heard.
            QCOMPARE(lines(mainWindow().controls().commandLog).size(), press);
            QCOMPARE(lines(mainWindow().controls().commandLog).last(), platform::fromWire(*heard));
        }
        QCOMPARE(m_host->errors, QStringList());
    }

    // No update command leaves without a module the user picked, or with a MAC
    // text that names no module.
    void noModuleNoCommand_data()
    {
        // The words search, run, two and shared choose a scenario in the test; any other text, the
        // empty one included, is delivered as the MAC.
        QTest::addColumn<QString>("before"); // what happened before the press, or the MAC text of the only reply
        QTest::addColumn<QString>("box");
        const QString select = QStringLiteral("Select the module to update in the list.");
        QTest::newRow("a search with no reply yet") << "search" << select;
        QTest::newRow("the list emptied by the last run's end") << "run" << select;
        QTest::newRow("two listed, none selected") << "two" << select;
        QTest::newRow("a module without a MAC address")
            << "" << QStringLiteral("The module's MAC address \"\" names no module: search again.");
        QTest::newRow("a module with the all-ones address")
            << "FF-FF-FF-FF-FF-FF"
            << QStringLiteral("The module's MAC address \"FF-FF-FF-FF-FF-FF\" names no module: search again.");
        QTest::newRow("a module with a MAC of spaces")
            << "            "
            << QStringLiteral("The module's MAC address \"            \" names no module: search again.");
        // A row is selected here, so the refusal comes from the shared address and not from a
        // missing choice. The box lists both modules, the one not selected too.
        QTest::newRow("the selected module shares its MAC address")
            << "shared"
            << QStringLiteral("2 modules answer as 00-1A-2B-00-00-01: a command to one reaches them all, so nothing "
                              "was sent. Give each module an address of its own, or connect one at a time:\n"
                              "ID A-first, IP 10.99.0.1, MAC 00-1A-2B-00-00-01\n"
                              "ID B-twin, IP 10.99.0.12, MAC 00-1A-2B-00-00-01");
    }

    void noModuleNoCommand()
    {
        QFETCH(QString, before);
        QFETCH(QString, box);
        const app::MainWindowControls& c = mainWindow().controls();
        // The run's module is played from the host's own address, which its reply names.
        deliverReply(mainWindow(), "A-first", kMac1, VirtualLan::hostAddress());
        if (before == "search") {
            // The reply above came before this search, so it no longer counts and the list has
            // nothing to offer.
            c.searchButton->click();
            // Reading the search datagram also takes it out of the queue; otherwise the check for
            // silence at the end would find it.
            QCOMPARE(m_ear->next(), std::optional<std::string>("zemta_02:"));
        } else if (before == "run") {
            // A full run: the single module is taken without a selection, and fetching both files
            // brings the run to its end.
            c.updateButton->click();
            QVERIFY(m_ear->next());
            fetchAsTheModule({"Firmware.img", "device_OK"});
            QTRY_VERIFY(unlocked() && c.updateList->rowCount() == 0);
            // The lists empty when "device_OK" is asked for; the run ends once it has been sent.
            QTRY_VERIFY(c.updateLog->toPlainText().endsWith(QStringLiteral("Firmware Update Success!!!")));
        } else if (before == "two") {
            // A second module takes away the choice that a single one makes by itself.
            deliverReply(mainWindow(), "B-last", kMac2);
        } else if (before == "shared") {
            deliverReply(mainWindow(), "B-twin", kMac1, VirtualLan::moduleAddress(2));
            // Row 1 is B-twin, as the list is in caption order.
            c.updateList->row(1)->setSelected(true);
        } else {
            // The search drops the reply with the good address, so that the same ID can come back
            // as the only module with the MAC text under test.
            c.searchButton->click();
            QVERIFY(m_ear->next());
            deliverReply(mainWindow(), "A-first", before.toStdString());
        }
        // A run that starts clears this log, so the text still being there afterwards shows that
        // the press was refused before that point.
        c.updateLog->setPlainText("earlier run");

        // Has to exist before the press: the click does not return until the box is closed, and
        // the timer in here is what closes it.
        MessageBoxCloser boxes;
        c.updateButton->click();

        const std::vector<std::pair<QString, QString>> expected = {{QStringLiteral("Operate Error"), box}};
        QCOMPARE(boxes.shown, expected);
        QVERIFY(unlocked() && !mainWindow().firmwareUpdate().running());
        QCOMPARE(c.updateLog->toPlainText(), QStringLiteral("earlier run"));
        // A shorter wait than the usual 2000 ms, because here the full time is spent whenever the
        // test passes.
        QCOMPARE(m_ear->next(300), std::nullopt); // no 130-byte datagram, nor any other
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
        // With both gone the box names the firmware alone, so that check comes first and the first
        // failure ends the checking.
        QTest::newRow("both missing") << "missing"
                                      << "missing" << noFirmware;
        QTest::newRow("device_OK missing") << "file"
                                           << "missing" << noMarker;
        // Something by that name exists, but it has to be a regular file to count.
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
        // The kind "file" matches no branch below, as init() has already put both files in place.
        for (const auto& [name, kind] :
             {std::pair{std::string("Firmware.img"), firmware}, std::pair{std::string("device_OK"), endMarker}}) {
            if (kind == "missing")
                m_files->remove(name);
            else if (kind == "directory")
                m_files->putDirectory(name);
            else if (kind == "fifo")
                m_files->putFifo(name);
        }
        mainWindow().controls().updateLog->setPlainText("earlier run");

        MessageBoxCloser boxes;
        // No module has been listed in this test, yet the box is about the files: they are checked
        // before the choice of a module.
        mainWindow().controls().updateButton->click();

        const std::vector<std::pair<QString, QString>> expected = {{QStringLiteral("Operate Error"), box}};
        QCOMPARE(boxes.shown, expected);
        QCOMPARE(mainWindow().link().exchangeSlots[3], (unsigned char)'1');
        // Null means that the popup was not even made, which is stronger than its being hidden.
        QVERIFY(!negotiationPopup());
        QVERIFY(unlocked());
        QCOMPARE(mainWindow().controls().updateLog->toPlainText(), QStringLiteral("earlier run"));
        QVERIFY(!mainWindow().firmwareUpdate().fileServing().run());
        QCOMPARE(m_ear->next(300), std::nullopt);
        QCOMPARE(m_host->errors, QStringList());
    }

    // A folder with a SHA256SUMS vouches for its firmware files: one it does not
    // vouch for stops the run before anything is sent, and the box names it.
    void aChecksumListVouchesForTheFiles_data()
    {
        // The letters stand at the start of their lines and are replaced by the real digests in
        // the test.
        QTest::addColumn<QString>("list"); // F, D, I: the digests of Firmware.img, device_OK and Image
        QTest::addColumn<bool>("changeImage");
        QTest::addColumn<QString>("box"); // empty: the run starts
        // Image has the star form, which sha256sum writes for binary mode, so both forms of a line
        // are covered by the row that passes.
        const QString all = "F  Firmware.img\nD  device_OK\nI *Image\n";
        QTest::newRow("all match") << all << false << QString();
        QTest::newRow("one byte changed") << all << true << "Image differs from its SHA-256 in SHA256SUMS";
        // The two files a run needs are listed and match; a further file in the folder is enough
        // to stop it.
        QTest::newRow("a file not listed") << "F  Firmware.img\nD  device_OK\n"
                                           << false << "Image is not listed in SHA256SUMS";
        QTest::newRow("a malformed line") << "F  Firmware.img\nD device_OK\nI  Image\n"
                                          << false << "SHA256SUMS: line 2 is not \"DIGEST  NAME\"";
    }

    void aChecksumListVouchesForTheFiles()
    {
        QFETCH(QString, list);
        QFETCH(bool, changeImage);
        QFETCH(QString, box);
        const std::map<QString, std::string> files = {
            {"F", "firmware"}, {"D", "ok"}, {"I", tftptest::patternBytes(3000)}};
        for (const auto& [digit, bytes] : files) {
            const QByteArray digest =
                QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256);
            // The multiline option lets ^ match at the start of each line. toHex() gives
            // lower-case digits, so a digest already filled in cannot be taken for one of the
            // capital letters still to come.
            list.replace(QRegularExpression("^" + digit, QRegularExpression::MultilineOption), digest.toHex());
        }
        // Replaces the files from init(), as the digests were taken over these bytes: device_OK
        // now holds "ok" and is no longer empty.
        m_files->put("Firmware.img", files.at("F"));
        m_files->put("device_OK", files.at("D"));
        std::string image = files.at("I");
        // The digest was taken before this, over the unchanged 3000 bytes. Flipping the lowest bit
        // of byte 1234 keeps the size the same, so the content alone gives the change away.
        if (changeImage)
            image[1234] ^= 1;
        m_files->put("Image", image);
        m_files->put("SHA256SUMS", list.toStdString());
        // With a module listed, the checksum list is the one thing left that can stop the run.
        deliverReply(mainWindow(), "MOD-01", kMac1);

        MessageBoxCloser boxes;
        mainWindow().controls().updateButton->click();
        if (box.isEmpty()) {
            QVERIFY(boxes.shown.empty() && lockedForRun());
            QVERIFY(m_ear->next());
            // The run is still on at this point; cleanup() ends it by destroying the window.
            return;
        }
        const std::vector<std::pair<QString, QString>> expected = {{QStringLiteral("Operate Error"), box}};
        QCOMPARE(boxes.shown, expected);
        QVERIFY(unlocked() && !mainWindow().firmwareUpdate().fileServing().run());
        QCOMPARE(m_ear->next(300), std::nullopt);
    }

    // The program directory holds both files (init): only the chosen folder counts.
    void aChosenFolderIsCheckedShownAndRemembered_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QString>("box");
        // A missing folder gets the same box as a folder without the firmware, since the file
        // cannot be found in either.
        QTest::newRow("a folder that is not there") << false << QStringLiteral("『Firmware』not exist ");
        QTest::newRow("a folder without device_OK") << true << QStringLiteral("『device_OK』not exist ");
    }

    void aChosenFolderIsCheckedShownAndRemembered()
    {
        QFETCH(bool, folderExists);
        QFETCH(QString, box);
        tftptest::TempDir chosen;
        // The folder "gone" is not created, so using it shows that a folder is taken and shown
        // without having to exist.
        const std::string folder = folderExists ? chosen.path().string() : chosen / "gone";
        if (folderExists)
            tftptest::writeFile(chosen / "Firmware.img", "firmware");
        const app::MainWindowControls& c = mainWindow().controls();
        // Before a choice is made, the window serves from the program's own directory.
        QCOMPARE(c.servedFolderEdit->text(), QString::fromStdString(firmware::programDirectory()));

        mainWindow().firmwareFolder().use(folder);
        QCOMPARE(c.servedFolderEdit->text(), QString::fromStdString(folder));
        MessageBoxCloser boxes;
        c.updateButton->click();
        const std::vector<std::pair<QString, QString>> expected = {{QStringLiteral("Operate Error"), box}};
        QCOMPARE(boxes.shown, expected);
        QVERIFY(unlocked() && !mainWindow().firmwareUpdate().fileServing().run());
        QCOMPARE(m_ear->next(300), std::nullopt);

        // The next start takes the folder chosen; one named on the command line is for its run only.
        const auto restart = [this](const app::StartOptions& options) {
            m_mainWindow.reset(); // the window before lets go of its ports
            // An assignment alone would build the new window while the old one still holds its
            // ports, hence the reset before it.
            m_mainWindow = std::make_unique<app::MainWindow>(options);
        };
        // Without options the folder comes from the settings, even the one that does not exist.
        restart({});
        QCOMPARE(mainWindow().firmwareFolder().path(), folder);
        QCOMPARE(mainWindow().controls().servedFolderEdit->text(), QString::fromStdString(folder));
        // The slash at the end is dropped, as the comparison below is with the path without it.
        restart({.firmwareFolder = chosen.path().string() + "/"});
        QCOMPARE(mainWindow().firmwareFolder().path(), chosen.path().string());
        restart({});
        // The row with the missing folder is the one that can tell: there the settings hold "gone"
        // inside the folder named on the command line. In the other row both are the same path.
        QCOMPARE(mainWindow().firmwareFolder().path(), folder);
        QCOMPARE(m_host->errors, QStringList());
    }

    // "Choose…" opens a directory dialog; a folder taken there is used, a cancelled dialog changes nothing.
    void chooseTakesAFolderFromTheDirectoryDialog()
    {
        tftptest::TempDir chosen;
        const QString folder = QString::fromStdString(chosen.path().string());
        // Cancelling comes first, while the program directory is still the one shown; after an
        // accepted dialog the expected text would be another.
        for (const bool accept : {false, true}) {
            QString dialogMode;
            // Set up before the click, because the click does not return while the dialog is open.
            // The locals taken by reference are still alive when this fires inside the dialog's
            // event loop.
            QTimer::singleShot(50, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                // Without a dialog the mode stays empty, and the comparison after the click fails.
                if (!dialog)
                    return;
                dialogMode = dialog->fileMode() == QFileDialog::Directory ? "directory" : "files";
                dialog->setDirectory(folder); // and nothing selected in it: the folder itself
                QDialog* asked = dialog;      // accept() is public on QDialog
                accept ? asked->accept() : asked->reject();
            });
            mainWindow().controls().chooseFolderButton->click();
            QCOMPARE(dialogMode, QStringLiteral("directory"));
            const QString expected = accept ? folder : QString::fromStdString(firmware::programDirectory());
            QCOMPARE(mainWindow().controls().servedFolderEdit->text(), expected);
        }
        QCOMPARE(platform::openProgramSettings()->value("firmware/folder").toString(), folder);
    }

    void aRunLocksThePagesAndShowsThePopup()
    {
        deliverReply(mainWindow(), "MOD-01", kMac1, VirtualLan::hostAddress()); // the module played from the host
        mainWindow().controls().pages->setCurrentWidget(mainWindow().controls().firmwarePage);
        mainWindow().controls().updateButton->setFocus();
        // Values other than 0, so that the comparisons after the press show a reset and not just
        // the state of a new window.
        mainWindow().controls().transferGauge->setProgress(40);
        mainWindow().controls().flashGauge->setProgress(70);
        mainWindow().controls().updateButton->click();

        QVERIFY(lockedForRun());
        QCOMPARE(QApplication::focusWidget(), mainWindow().controls().updateLog); // no key there ends the run
        QCOMPARE(
            lines(mainWindow().controls().updateLog),
            QStringList({"Update Firmware Start", "@" + QString(36, '=') + "@",
                         platform::fromWire("[Target Module]\t[MOD-01] \t IP [10.99.0.1] \t MAC [" + kMac1 + "]")}));
        QCOMPARE(mainWindow().controls().transferGauge->progress(), 0);
        QCOMPARE(mainWindow().controls().flashGauge->progress(), 0);
        // isHidden() is about the widget itself. A check of isVisible() would also pass if just
        // the page around the gauges were not shown.
        QVERIFY(mainWindow().controls().transferGauge->isHidden() && mainWindow().controls().flashGauge->isHidden());
        QVERIFY(mainWindow().firmwareUpdate().fileServing().serving());
        // Takes the first command out of the queue, so that the read at the end of the test can
        // get the second run's command and no other.
        QVERIFY(m_ear->next());

        firmware::NegotiationPopup* popup = negotiationPopup();
        QVERIFY(popup && popup->isVisible());
        QCOMPARE(popup->parentWidget(), &mainWindow());
        QCOMPARE(popup->windowTitle(), QStringLiteral("negotiate!!!"));
        QVERIFY(popup->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(popup->windowFlags() & Qt::WindowStaysOnTopHint);
        // Centres are whole pixels, so widths and heights of different parity put them slightly
        // apart; the horizontal and vertical offsets together may reach 2.
        QVERIFY((popup->geometry().center() - mainWindow().geometry().center()).manhattanLength() <= 2);
        QCOMPARE(popup->panel->size(), QSize(272, 48));
        QCOMPARE(popup->negotiatingLabel->text(), QStringLiteral("negotiate with ethernet module"));
        QCOMPARE(popup->waitLabel->text(), QStringLiteral("please wait..."));
        for (QLabel* label : {popup->negotiatingLabel, popup->waitLabel}) {
            QCOMPARE(label->font().family(), QStringLiteral("Arial"));
            QVERIFY(label->font().bold() && label->font().pixelSize() == 13);
        }
        QVERIFY(popup->hideTimer->isActive() && popup->hideTimer->interval() == 7000);
        if (const QString shots = qEnvironmentVariable("ZDV_SCREENSHOTS"); !shots.isEmpty())
            popup->grab().save(shots + "/negotiation-popup.png");
        // Called directly, so that the test need not sit out the 7000 ms.
        popup->hideAfterWait();
        QVERIFY(!popup->isVisible() && !popup->hideTimer->isActive());
        QCOMPARE(negotiationPopup(), popup); // hidden, kept for the next run

        // The module's last request ends the run; after a new search a new press starts another one.
        fetchAsTheModule({"Firmware.img", "device_OK"});
        QTRY_VERIFY(unlocked());
        // Asked of the window and not of the application, so the answer does not depend on which
        // window is active. The focus had moved to the log when the run began.
        QCOMPARE(mainWindow().focusWidget(), mainWindow().controls().updateButton);
        // The end of the run emptied the list, so the module has to answer again before a press
        // can find it.
        deliverReply(mainWindow(), "MOD-01", kMac1);
        mainWindow().controls().updateButton->click();
        QVERIFY(lockedForRun());
        QCOMPARE(mainWindow().findChildren<firmware::NegotiationPopup*>().size(), 1); // the same popup, shown again
        QVERIFY(popup->isVisible() && popup->hideTimer->isActive());
        // The update log starts over with each run and again holds its three opening lines, while
        // the command log keeps the line of the first run and now has 2.
        QCOMPARE(lines(mainWindow().controls().updateLog).size(), 3);
        QCOMPARE(lines(mainWindow().controls().commandLog).size(), 2);
        QVERIFY(m_ear->next());
        QCOMPARE(m_host->errors, QStringList());
    }

    // The popup shows first; the server is switched on and the command sent while it is up.
    void thePopupShowsBeforeTheCommandLeaves()
    {
        const app::MainWindowControls& c = mainWindow().controls();
        // Stays empty if the popup is not shown at all, which then fails the comparison as well.
        std::optional<std::pair<qsizetype, bool>> atShow; // commands sent, server on
        PopupShowWatch watch([&] {
            atShow = {lines(c.commandLog).size(), mainWindow().firmwareUpdate().fileServing().serving()};
        });
        std::optional<bool> popupUpAtCommand;
        // The command's line in the log stands for the moment of sending. The slot runs inside the
        // change of the text, so it sees the popup as it is right then.
        QObject::connect(c.commandLog, &QPlainTextEdit::textChanged, this,
                         [&] { popupUpAtCommand = negotiationPopup() && negotiationPopup()->isVisible(); });
        deliverReply(mainWindow(), "MOD-01", kMac1);
        c.updateButton->click();

        // Zero commands logged and the server still off at the moment the popup came up.
        QCOMPARE(atShow, std::make_optional(std::pair<qsizetype, bool>(0, false)));
        QCOMPARE(popupUpAtCommand, std::optional(true));
        QVERIFY(m_ear->next());
        QCOMPARE(m_host->errors, QStringList());
    }

    // The run ends at once: nothing waits for a module that was never asked.
    void aBusyTftpPortEndsTheRunAtOnce()
    {
        transport::UdpSocket holder; // another program on port 69
        // The wildcard address overlaps each single address of the host, so the window's own bind
        // to port 69 on the host address fails.
        holder.bind("0.0.0.0", 69);
        deliverReply(mainWindow(), "MOD-01", kMac1);
        mainWindow().controls().updateButton->click();

        const QString why = "Could not bind socket. Address and port are already in use. (UDP port 69 on " +
                            QString::fromStdString(VirtualLan::hostAddress()) + ")";
        QCOMPARE(m_host->errors, QStringList(why));
        // Checked without waiting: the failure is dealt with inside the click, and the pages are
        // open again when it returns.
        QVERIFY(unlocked());
        // Shown before the server was tried; it closes by its own timer.
        QVERIFY(negotiationPopup() && negotiationPopup()->isVisible());
        QCOMPARE(lines(mainWindow().controls().updateLog).last(), "Firmware Update Stopped: " + why);
        QVERIFY(!mainWindow().firmwareUpdate().fileServing().serving());
        // Neither the log nor the wire shows a command: the server is tried first, and without it
        // the module is not asked.
        QVERIFY(mainWindow().controls().commandLog->toPlainText().isEmpty());
        QCOMPARE(m_ear->next(300), std::nullopt);
    }
};

ZDV_GUI_TEST_MAIN(UpdateCommandTest)

#include "UpdateCommandTest.moc"
