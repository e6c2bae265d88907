// Several modules picked in the update list and updated in one run, among ten
// simulated modules in a virtual LAN: every module's files, each module's state
// in the list, one module failing a stage while the others go on, "Stop Update"
// in the middle, and a whole run driven by keys alone.
#include "FirmwareTestSupport.h"
#include "GuiTestMain.h"
#include "LanWindowTest.h"
#include "ModsimProcess.h"
#include "TftpTestSupport.h"
#include "VirtualLan.h"
#include "app/MainWindow.h"
#include "platform/LogView.h"
#include "platform/SortedListView.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace std::chrono_literals;
using firmwaretest::ProgramFiles;

namespace
{
// The order matters: putFirmware derives each file's size and pattern from its place in the list.
// With six names, a full run of one module logs "6/6", and ten modules make 60 transfers.
const std::vector<std::string> kAllFiles = {"Image",       "Firmware.img",    "burnin.bin",
                                            "armboot.bin", "cod_control.dat", "device_OK"};
// Counted from zero, so this is a sixth column. It is there only during a run;
// checkColumnsRestored expects five columns again afterwards.
constexpr int kStateColumn = 5; // after the list's own five
// No module prints it: waiting for it takes in what has come, and a blank line cannot end the wait.
const std::string kNever = "\x01";

// Blank lines are dropped, so last() gives the last line with text even when the log ends in a
// newline.
QStringList logLines(const app::MainWindow& window)
{
    return window.controls().updateLog->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// Counts matches that do not overlap, since each search resumes behind the previous match: "aa" is
// found twice in "aaaa". The part must not be empty, because an empty one would be found at the
// same place for ever.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Pads the number to two decimal digits: 1 gives "MOD-01" and 10 gives "MOD-10". startModule
// passes the same text to the simulator as its ID, so rows, log lines and report entries can be
// matched by it.
QString idOf(int module)
{
    return QStringLiteral("MOD-%1").arg(module, 2, 10, QLatin1Char('0'));
}

// The form in which the window's closing and failure lines name a module: ID, then address in
// brackets.
QString who(int module)
{
    return idOf(module) + " (" + QString::fromStdString(VirtualLan::moduleAddress(module)) + ")";
}

// Every text each module's state cell showed, by device ID, as the cells are set.
class StateCells : public QObject
{
  public:
    // Create this before the run starts, because it records changes only and does not read what
    // the cells already show.
    explicit StateCells(platform::SortedListView* list)
    {
        connect(list, &QTreeWidget::itemChanged, this, [this, list](QTreeWidgetItem* row, int column) {
            if (column != kStateColumn)
                return;
            // A set keeps texts that later ones have overwritten, so a test can still ask for
            // "fetching Image" after the cell says "done".
            seen[platform::SortedListView::module(row).caption].insert(row->text(column));
        });
    }
    // Compares only the start of a text, so "flashing " matches whatever follows it in the cell.
    // An ID that never had a state gives false.
    bool reached(const std::string& id, const QString& start) const
    {
        const auto found = seen.find(id);
        return found != seen.end() && std::any_of(found->second.begin(), found->second.end(),
                                                  [&](const QString& text) { return text.startsWith(start); });
    }
    // The texts are sorted by content and not by time, so this proves that a state was shown but
    // not in which order.
    std::map<std::string, std::set<QString>> seen;
};

// Answers the next message box with a key, as a user at the keyboard does, and keeps its text.
class BoxKeys : public QObject
{
  public:
    // Polling starts here, so the object must exist before the key press that opens the box: the
    // tests read the texts as soon as that press returns.
    BoxKeys(Qt::Key key) : m_key(key)
    {
        m_poll.setInterval(10);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            // With no modal widget, or one that is not a message box, the cast gives null and the
            // next tick tries again.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped first, so each object answers a single box and no tick can come in while the
            // key is being handled. The text is read before the key, which may close the box.
            m_poll.stop();
            texts << box->text();
            QTest::keyClick(box, m_key);
        });
        m_poll.start();
    }
    QStringList texts;

  private:
    Qt::Key m_key;
    QTimer m_poll;
};
} // namespace

// The virtual LAN is set up once for all tests, while window, folders and simulator processes are
// made anew for each. A test first fills the folders, then starts the modules, then searches, and
// only then updates.
class UpdateManyLanTest : public LanWindowTest
{
    Q_OBJECT

  private:
    // The host's side: the files the window serves. A name put here and not in m_expected, or the
    // other way round, makes the two sides differ.
    std::unique_ptr<ProgramFiles> m_program;
    std::unique_ptr<tftptest::TempDir> m_expected; // the modules' copies of what they should receive
    // More than one process when a test adds a module with a folder of its own; modulesOutput
    // joins their logs.
    std::vector<std::unique_ptr<ModsimProcess>> m_modsims;
    update::Clock::duration m_skipped{}; // the runs' clock ahead of the steady clock

    // Writes the same bytes to the host's side and the modules' side, which is what lets a module
    // judge a file "intact" and lets the report's hashes be checked against m_expected.
    void putFirmware(const std::vector<std::string>& names)
    {
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Size and seed both change with the index, so no two files of one call are alike: the
            // third has 20000 + 2 * 777 = 21554 bytes and seed 3.
            const std::string bytes = tftptest::patternBytes(20000 + i * 777, static_cast<std::uint32_t>(i + 1));
            m_program->put(names[i], bytes);
            tftptest::writeFile(*m_expected / names[i], bytes);
        }
    }

    // Modules 1..count of the LAN fetch from the expected folder.
    void startModules(int count, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"--lan",      host().lan().name(),         "--count",   std::to_string(count),
                                         "--firmware", m_expected->path().string(), "--blksize", "1428"};
        // Extra options follow the standard ones, so a test may name an option again, as the "Stop
        // Update" test does with "--blksize".
        args.insert(args.end(), extra.begin(), extra.end());
        m_modsims.push_back(std::make_unique<ModsimProcess>(MODSIM_PATH, args));
        // The search must not start before this line has come, or modules could miss it. The text
        // is in the plural, so count has to be at least 2; startModule handles a single one.
        QVERIFY2(m_modsims.back()->waitFor(std::to_string(count) + " modules ready"),
                 m_modsims.back()->output().c_str());
    }

    // One more module, number `module` of the LAN, that fetches what `folder` holds.
    void startModule(int module, const std::string& folder)
    {
        // The process runs inside the module's own network namespace, so its traffic comes from
        // that module's address. The last part of the MAC is the number in two hex digits: module
        // 10 gets 00-1A-2B-00-00-0A.
        m_modsims.push_back(std::make_unique<ModsimProcess>(
            "/usr/bin/env",
            std::vector<std::string>{"ip", "netns", "exec", host().lan().moduleNamespace(module), MODSIM_PATH, "--bind",
                                     "0.0.0.0", "--ip", VirtualLan::moduleAddress(module), "--mac",
                                     "00-1A-2B-00-00-" +
                                         QString::number(module, 16).rightJustified(2, '0').toUpper().toStdString(),
                                     "--id", idOf(module).toStdString(), "--firmware", folder, "--flash-ms", "200"}));
        QVERIFY2(m_modsims.back()->waitFor("1 module ready"), m_modsims.back()->output().c_str());
    }

    // The modules' logs, their update lines only: what a failure shows.
    std::string updateLines()
    {
        std::string lines;
        std::istringstream all(modulesOutput());
        // Keeps lines with "update" or ": " in them, then drops those about port 8000 and the web
        // pages, so that a failure's output stays readable.
        for (std::string line; std::getline(all, line);)
            if (line.find("update") != std::string::npos || line.find(": ") != std::string::npos)
                if (line.find(" port 8000: ") == std::string::npos && line.find("web pages") == std::string::npos)
                    lines += line + "\n";
        lines += "window:\n" + logLines(mainWindow()).join('\n').toStdString() + "\n";
        return lines;
    }

    // Gives everything logged so far, one process after another, so lines of different processes
    // are not in order of time. Each process is given up to 5 ms to deliver new output.
    std::string modulesOutput()
    {
        std::string all;
        for (const auto& modsim : m_modsims) {
            modsim->waitFor(kNever, 5ms);
            all += modsim->output();
        }
        return all;
    }

    // Waits for text to appear `times` times in the modules' logs.
    bool modulesLog(const std::string& text, std::size_t times = 1, std::chrono::milliseconds limit = 90s)
    {
        // The wait keeps this thread's event loop going, so the window can go on serving while the
        // logs are polled. Counting covers the whole output from its start, not just what is new.
        const bool logged = QTest::qWaitFor([&] { return occurrences(modulesOutput(), text) >= times; },
                                            static_cast<int>(limit.count()));
        // Callers' failure messages speak of the logs "above"; this is where they are printed.
        if (!logged)
            qWarning().noquote() << QString::fromStdString(updateLines());
        return logged;
    }

    // Waits for exactly this many rows, so an unexpected extra module fails the test as well as a
    // missing one.
    void search(int count)
    {
        mainWindow().controls().searchButton->click();
        QVERIFY(QTest::qWaitFor([&] { return mainWindow().controls().updateList->rowCount() == count; }, 10'000));
    }

    // The report as "Save Report…" writes it, once the button is enabled.
    QJsonObject savedReport(const std::function<void()>& press)
    {
        // If the button stays disabled the result is an empty object, and the caller's comparison
        // of "result" then fails.
        if (!QTest::qWaitFor([&] { return mainWindow().controls().saveReportButton->isEnabled(); }, 10'000))
            return {};
        const std::filesystem::path reportPath = *m_expected / "report.json";
        // Replaces the file dialog with a fixed path. The chooser refers to a local variable, so
        // press has to complete the save before it returns; the file is read straight afterwards.
        mainWindow().firmwareUpdate().setReportPathChooser(
            [&reportPath] { return QString::fromStdString(reportPath.string()); });
        press();
        return QJsonDocument::fromJson(QByteArray::fromStdString(tftptest::readFile(reportPath))).object();
    }

    QJsonObject savedReport()
    {
        return savedReport([&] { mainWindow().controls().saveReportButton->click(); });
    }

    // Matches a whole log line, not a part of one, so the caller must give the complete text.
    bool runEndsWith(const QString& line, int limitMs = 90'000)
    {
        return QTest::qWaitFor([&] { return logLines(mainWindow()).contains(line); }, limitMs);
    }

    // The list's own columns are back: none hidden, no state.
    void checkColumnsRestored()
    {
        const platform::SortedListView* list = mainWindow().controls().updateList;
        QCOMPARE(list->columnCount(), 5);
        for (int i = 0; i < 5; ++i)
            QVERIFY(!list->isColumnHidden(i));
    }

    // Hex in lower case, as toHex writes it and as the report's "sha256" is compared.
    static QString fileHash(const std::filesystem::path& file)
    {
        return QString::fromLatin1(
            QCryptographicHash::hash(QByteArray::fromStdString(tftptest::readFile(file)), QCryptographicHash::Sha256)
                .toHex());
    }

  private slots:
    void initTestCase() { enterLan(10); }

    void cleanupTestCase() { leaveLan(); }

    void init()
    {
        m_program = std::make_unique<ProgramFiles>();
        m_expected = std::make_unique<tftptest::TempDir>();
        // Set back before the new clock is installed, so a jump made by one test does not reach
        // the next.
        m_skipped = {};
        showMainWindow();
        // The clock reads m_skipped at every call, so changing the member in the middle of a run
        // moves the run's time at once, without waiting.
        mainWindow().firmwareUpdate().fileServing().setClock([this] { return update::Clock::now() + m_skipped; });
    }

    void cleanup()
    {
        // The window goes first, then the simulators, and the folders last, so neither side still
        // uses a folder when it is deleted.
        closeMainWindow();
        m_modsims.clear();
        m_expected.reset();
        m_program.reset();
    }

    // All ten picked: one command each, every file intact at every module, each
    // module's state in its row up to "done" with no sideways scrolling, the
    // list's columns back after the run, and a report of all ten.
    void tenPickedModulesAreUpdatedInOneRun()
    {
        putFirmware(kAllFiles);
        startModules(10, {"--flash-ms", "200"});
        search(10);
        platform::SortedListView* list = mainWindow().controls().updateList;
        // Has to be in place before the update button is clicked, or the first states would be
        // missed.
        StateCells cells(list);
        mainWindow().controls().pages->setCurrentWidget(mainWindow().controls().firmwarePage);
        list->selectAll();
        mainWindow().controls().updateButton->click();
        QVERIFY(mainWindow().firmwareUpdate().running());
        QCOMPARE(list->headerItem()->text(kStateColumn), QString("State"));
        // Two of the list's own columns give way to the state during the run; checkColumnsRestored
        // sees to it that they return.
        QVERIFY(list->isColumnHidden(2) && list->isColumnHidden(3));
        QCOMPARE(mainWindow().controls().commandLog->toPlainText().split('\n', Qt::SkipEmptyParts).size(), 10);
        // Since every text is recorded, a flashing phase of only 200 ms cannot slip through
        // between two polls. The layout checks that follow need the run to be still going.
        QTRY_VERIFY(cells.reached(idOf(1).toStdString(), "flashing "));
        QVERIFY(mainWindow().firmwareUpdate().running());
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0); // every column fits
        // The list stays enabled, but the user cannot change what is picked while the run works on
        // it. ExtendedSelection is expected back at the end.
        QVERIFY(list->isEnabled() && list->selectionMode() == QAbstractItemView::NoSelection);
        QVERIFY(list->header()->sectionSize(kStateColumn) > 200);

        QVERIFY2(modulesLog("update run: 6/6 files received intact", 10),
                 "the modules' logs and the window's log above");
        QVERIFY(runEndsWith("10 of 10 modules updated."));
        // In a run without failures the success line closes the log, after the count; in a failed
        // or cancelled run the count itself comes last.
        QCOMPARE(logLines(mainWindow()).last(), QString("Firmware Update Success!!!"));
        for (int module = 1; module <= 10; ++module) {
            const std::string id = idOf(module).toStdString();
            QVERIFY2(cells.reached(id, "fetching Image"), id.c_str());
            QVERIFY2(cells.reached(id, "flashing "), id.c_str());
            QVERIFY2(cells.reached(id, "done"), id.c_str());
        }
        checkColumnsRestored();
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(!mainWindow().firmwareUpdate().running() && mainWindow().controls().devicePage->isEnabled());

        const QStringList lines = logLines(mainWindow());
        QCOMPARE(lines.filter("[Target Module]").size(), 10);
        // Ten modules times six files; a file sent twice or left out would change the count.
        QCOMPARE(lines.filter("[Transfer File]\t").size(), 60);
        for (int module = 1; module <= 10; ++module)
            QVERIFY(lines.contains("[Transfer File Complete]\t[" + idOf(module) + "] \t To Ethernet Module\t[" +
                                   QString::fromStdString(VirtualLan::moduleAddress(module)) + "]"));

        const QJsonObject report = savedReport();
        QCOMPARE(report["result"].toString(), QString("success"));
        const QJsonArray modules = report["modules"].toArray();
        QCOMPARE(modules.size(), 10);
        for (const QJsonValue module : modules) {
            QCOMPARE(module["outcome"].toString(), QString("ok"));
            QCOMPARE(module["files"].toArray().size(), 6);
            // The hash is taken from the modules' copy, so the report is held against what should
            // have arrived.
            for (const QJsonValue file : module["files"].toArray())
                QCOMPARE(file["sha256"].toString(), fileHash(*m_expected / file["name"].toString().toStdString()));
        }
    }

    // The tenth module expects a file the host lacks: the nine others are
    // updated meanwhile; once it has been silent past the run's limit it fails,
    // and the closing lines and the report say which and why.
    void oneModuleFailingAStageLeavesTheOthersToSucceed()
    {
        putFirmware({"Image", "Firmware.img", "device_OK"});
        tftptest::TempDir more;
        for (const std::string name : {"Image", "Firmware.img", "device_OK"})
            tftptest::writeFile(more / name, tftptest::readFile(*m_expected / name));
        // This name exists only in the tenth module's folder, so that module asks for it and the
        // host has nothing to send.
        tftptest::writeFile(more / "armboot.bin", "not served");
        startModules(9, {"--flash-ms", "200"});
        startModule(10, more.path().string());
        search(10);
        mainWindow().controls().updateList->selectAll();
        mainWindow().controls().updateButton->click();

        QVERIFY2(modulesLog("update run: 3/3 files received intact", 9),
                 "the modules' logs and the window's log above");
        // The refusal must have happened before the clock is moved, because the expected failure
        // message names it as the reason.
        QVERIFY2(modulesLog("armboot.bin: "), "the modules' logs and the window's log above");
        const update::UpdateRun& run = *mainWindow().firmwareUpdate().fileServing().run();
        // A module may log its last file before the host counts it as done. Moving the clock
        // before all nine are done could make one of them run into the silence limit too.
        QTRY_COMPARE_WITH_TIMEOUT(std::count_if(run.modules().begin(), run.modules().end(),
                                                [](const update::ModuleRun& module) {
                                                    return module.state() == update::ModuleRun::State::Done;
                                                }),
                                  std::ptrdiff_t(9), 20'000);
        QVERIFY(mainWindow().firmwareUpdate().running()); // the tenth holds the run open

        // Only the run's clock jumps, so the timeout is reached within the 10 seconds of real time
        // allowed below.
        m_skipped = update::kUnattendedTimeout + 10s; // past its silence limit
        const QString closing =
            "9 of 10 modules updated. Failed: " + who(10) + ": armboot.bin refused: not in the firmware folder";
        QVERIFY2(runEndsWith(closing, 10'000), qPrintable(logLines(mainWindow()).join('\n')));
        const QStringList lines = logLines(mainWindow());
        QVERIFY(
            lines.contains("Firmware Update Failed: " + who(10) + ": armboot.bin refused: not in the firmware folder"));
        QCOMPARE(lines.last(), closing);
        // One failed module is enough to keep the success line out, even though nine were updated.
        QCOMPARE(lines.count("Firmware Update Success!!!"), 0);
        checkColumnsRestored();

        const QJsonObject report = savedReport();
        QCOMPARE(report["result"].toString(), QString("failed"));
        for (const QJsonValue module : report["modules"].toArray()) {
            const bool failing = module["id"].toString() == idOf(10);
            QCOMPARE(module["outcome"].toString(), QString(failing ? "failed" : "ok"));
            if (failing)
                QCOMPARE(module["message"].toString(), QString("armboot.bin refused: not in the firmware folder"));
        }
    }

    // "Stop Update" while all ten fetch a large "Image": each transfer ends with an
    // ERROR to its module, and the report says "cancelled" for every module.
    void stopUpdateEndsEveryTransferWithAnErrorAndTheReportSaysCancelled()
    {
        putFirmware({"Firmware.img", "device_OK"});
        // 64 MiB is 67,108,864 bytes, or 131,072 blocks of 512 bytes for each module, so the
        // transfers are still under way when the stop comes.
        constexpr std::int64_t kImageSize = std::int64_t(64) << 20;
        m_program->putSparse("Image", kImageSize);
        tftptest::writeFile(*m_expected / "Image", "");
        // Growing the empty file fills it with zeros, which matches the sparse file on the host's
        // side without writing 64 MiB. The file has to exist before it can be resized.
        std::filesystem::resize_file(*m_expected / "Image", static_cast<std::uintmax_t>(kImageSize));
        startModules(10, {"--tftp-client", "modsim", "--blksize", "512"});
        search(10);
        mainWindow().controls().updateList->selectAll();
        mainWindow().controls().updateButton->click();

        const update::UpdateRun& run = *mainWindow().firmwareUpdate().fileServing().run();
        // Every module must be fetching before the stop, since the test then expects one ERROR at
        // each of the ten.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(run.modules().begin(), run.modules().end(),
                                             [](const update::ModuleRun& module) {
                                                 return module.state() == update::ModuleRun::State::Fetching;
                                             }),
                                 20'000);
        // Must exist before the click, which returns only once the question has been answered; the
        // run is therefore already over in the checks below.
        firmwaretest::MessageBoxCloser question(QStringLiteral("Stop Update"));
        mainWindow().controls().cancelButton->click();
        QCOMPARE(question.shown.size(), std::size_t(1));
        QCOMPARE(question.shown[0].second,
                 QString("Stop the update of 10 modules? The modules may be left without working firmware."));
        QVERIFY(!mainWindow().firmwareUpdate().running() && !mainWindow().firmwareUpdate().fileServing().serving());
        checkColumnsRestored();

        QVERIFY2(modulesLog("Image: the host sent ERROR 0: Server shutting down", 10, 20s),
                 "the modules' logs and the window's log above");
        const QStringList lines = logLines(mainWindow());
        QVERIFY(lines.contains("Firmware Update Cancelled"));
        // Only the beginning is compared: no module was finished, and the list of cancelled ones
        // starts with module 1.
        QVERIFY2(lines.last().startsWith("0 of 10 modules updated. Cancelled: " + who(1) + ", "),
                 qPrintable(lines.last()));
        const QJsonObject report = savedReport();
        QCOMPARE(report["result"].toString(), QString("cancelled"));
        QCOMPARE(report["modules"].toArray().size(), 10);
        for (const QJsonValue module : report["modules"].toArray())
            QCOMPARE(module["outcome"].toString(), QString("cancelled"));
    }

    // Search with Enter, the firmware page with Ctrl+Tab, "Update Firmware" by
    // focus and Space (nothing picked: the box closes with Enter), every row with
    // Ctrl+A, the cancel question turned down with Escape, the report by focus and Space.
    void aWholeRunOfThreeModulesByKeysAlone()
    {
        putFirmware(kAllFiles);
        // The longer flashing time keeps the run going while the cancel question is opened and
        // turned down.
        startModules(3, {"--flash-ms", "1500"});
        const app::MainWindowControls& c = mainWindow().controls();
        mainWindow().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&mainWindow()));
        QTest::keyClick(&mainWindow(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return c.updateList->rowCount() == 3; }, 10'000));
        // Focus may be nowhere, and a key needs a widget to go to, so the window itself stands in.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &mainWindow(), Qt::Key_Tab,
                        Qt::ControlModifier);
        QCOMPARE(c.pages->currentWidget(), c.firmwarePage);
        // Presses Tab, or Shift+Tab with the modifier, until the control has focus. It gives up
        // after 20 presses, so a control that the keyboard cannot reach fails the test and does
        // not hang it. No key is sent if focus is already there.
        auto tabTo = [&](QWidget* control, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            for (int i = 0; i < 20 && QApplication::focusWidget() != control; ++i) {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : &mainWindow(), Qt::Key_Tab, modifiers);
            }
            return QApplication::focusWidget() == control;
        };

        QVERIFY(tabTo(c.updateButton));
        {
            // Set up before the key that opens the box; the block ends its life once the text has
            // been checked.
            BoxKeys enter(Qt::Key_Return);
            QTest::keyClick(c.updateButton, Qt::Key_Space);
            QCOMPARE(enter.texts, QStringList("Select the module to update in the list."));
        }
        // The window manager's part: the window is active again once the box has gone.
        mainWindow().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&mainWindow()));
        QVERIFY(!mainWindow().firmwareUpdate().running());

        QVERIFY(tabTo(c.updateList));
        QTest::keyClick(c.updateList, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(c.updateList->pickedAnswers().size(), std::size_t(3));
        // Goes backwards, because the list was reached from this button by tabbing forwards.
        QVERIFY(tabTo(c.updateButton, Qt::ShiftModifier));
        QTest::keyClick(c.updateButton, Qt::Key_Space);
        QVERIFY(mainWindow().firmwareUpdate().running());

        QVERIFY(tabTo(c.cancelButton, Qt::ShiftModifier));
        {
            BoxKeys escape(Qt::Key_Escape);
            QTest::keyClick(c.cancelButton, Qt::Key_Space);
            QCOMPARE(escape.texts,
                     QStringList("Stop the update of 3 modules? The modules may be left without working firmware."));
        }
        mainWindow().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&mainWindow()));
        // Escape must leave the run untouched, so it goes on to update all three modules.
        QVERIFY(mainWindow().firmwareUpdate().running());

        QVERIFY2(modulesLog("update run: 6/6 files received intact", 3),
                 "the modules' logs and the window's log above");
        QVERIFY(runEndsWith("3 of 3 modules updated."));
        // savedReport waits until the button is enabled before it calls this, which matters
        // because Tab skips disabled controls.
        const QJsonObject report = savedReport([&] {
            QVERIFY(tabTo(c.saveReportButton));
            QTest::keyClick(c.saveReportButton, Qt::Key_Space);
        });
        QCOMPARE(report["result"].toString(), QString("success"));
        QCOMPARE(report["modules"].toArray().size(), 3);
    }
};

ZDV_GUI_TEST_MAIN(UpdateManyLanTest)
#include "UpdateManyLanTest.moc"
