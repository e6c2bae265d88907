// Addresses in one go for several modules, and the lists written to a file, in the
// main window among ten simulated modules (modsim) in a private LAN.
#include "GuiTestMain.h"
#include "LanWindowTest.h"
#include "ModsimProcess.h"
#include "app/MainWindow.h"
#include "devices/IpSequenceDialog.h"
#include "discovery/AnswerFormats.h"
#include "platform/SortedListView.h"
#include "protocol/DiscoveryReply.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace
{
constexpr int kModules = 10;

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<cannot read>");
}

QString cell(QTableWidget* table, int row, int column)
{
    return table->item(row, column)->text();
}
} // namespace

class IpSequenceLanTest : public LanWindowTest
{
    Q_OBJECT

  private:
    std::unique_ptr<ModsimProcess> m_modsim;

    platform::SortedListView* deviceList() { return mainWindow().controls().deviceList; }

    void searchAll()
    {
        mainWindow().controls().searchButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(deviceList()->rowCount(), kModules, 10000);
    }

    // Opens the device list's menu with Shift+F10, chooses "Setup IP" by its
    // mnemonic, and runs use on the dialog for several modules, then closes it.
    void inSequenceDialog(const std::function<void(devices::IpSequenceDialog&)>& use)
    {
        bool used = false;
        QTimer::singleShot(0, this, [&] {
            QMenu* menu = mainWindow().controls().deviceMenu;
            if (!QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }))
                return;
            QTimer::singleShot(0, this, [&] {
                if (auto* dialog = qobject_cast<devices::IpSequenceDialog*>(QApplication::activeModalWidget())) {
                    use(*dialog);
                    used = true;
                }
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            });
            QTest::keyClick(menu, Qt::Key_I);
        });
        QTest::keyClick(deviceList(), Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(used);
    }

    // How often a text is in the simulators' log so far.
    int count(const std::string& text)
    {
        (void)m_modsim->waitFor("\x01", std::chrono::milliseconds(200)); // reads what is logged by now
        int n = 0;
        for (std::size_t at = m_modsim->output().find(text); at != std::string::npos;
             at = m_modsim->output().find(text, at + 1))
            ++n;
        return n;
    }

  private slots:
    void initTestCase() { enterLan(kModules); }
    void cleanupTestCase() { leaveLan(); }

    void init()
    {
        m_modsim = std::make_unique<ModsimProcess>(
            MODSIM_PATH, std::vector<std::string>{"--lan", host().lan().name(), "--count", std::to_string(kModules),
                                                  "--id", "SIM-{ii}"});
        QVERIFY2(m_modsim->waitFor(std::to_string(kModules) + " modules ready"), m_modsim->output().c_str());
        showMainWindow();
    }

    void cleanup()
    {
        closeMainWindow();
        m_modsim.reset();
    }

    // All ten picked with Ctrl+A, addresses from 10.99.0.101 and IDs LINE1-{n}: the
    // preview shows each module's new settings, every command is sent, and the
    // search after it finds every module with its new settings.
    void addressesInSequenceForTenModulesAreTakenAndConfirmed()
    {
        searchAll();
        deviceList()->setFocus();
        QTest::keyClick(deviceList(), Qt::Key_A, Qt::ControlModifier);
        inSequenceDialog([&](devices::IpSequenceDialog& dialog) {
            dialog.firstAddressEdit->setText("10.99.0.101");
            dialog.gatewayEdit->setText("10.99.0.1");
            dialog.idPatternEdit->setText("LINE1-{n}");
            QTableWidget* table = dialog.previewTable;
            QCOMPARE(table->rowCount(), kModules);
            QCOMPARE(cell(table, 0, 0), QStringLiteral("00-1A-2B-00-00-01"));
            QCOMPARE(cell(table, 9, 3), QStringLiteral("LINE1-10"));
            QCOMPARE(cell(table, 9, 4), QStringLiteral("10.99.0.110"));
            QVERIFY(dialog.problemLabel->text().isEmpty());
            QVERIFY(dialog.sendButton->isEnabled());
            dialog.sendButton->click();
            QVERIFY(QTest::qWaitFor([&] { return dialog.settled(); }, 15000));
            for (int row = 0; row < kModules; ++row)
                QCOMPARE(cell(table, row, devices::IpSequenceDialog::kConfirmedColumn), QStringLiteral("Confirmed"));
        });
        QCOMPARE(count("ip setup applied"), kModules);
        QTRY_COMPARE(deviceList()->rowCount(), kModules);
        const auto& listed = deviceList()->answers().answers();
        for (int n = 1; n <= kModules; ++n) {
            const auto found = std::find_if(listed.begin(), listed.end(), [&](const discovery::Answer& answer) {
                return answer.row.caption == "LINE1-" + std::to_string(n);
            });
            QVERIFY(found != listed.end());
            QCOMPARE(found->row.ip, "10.99.0." + std::to_string(100 + n));
        }
    }

    // Modules 1 to 3 from 10.99.0.14, the address module 4 answers as: the dialog
    // says so, cannot send, and no module hears an IP setup command.
    void aCollidingSequenceIsRefusedAndNothingIsSent()
    {
        searchAll();
        deviceList()->setFocus();
        deviceList()->setCurrentItem(deviceList()->row(0), 0, QItemSelectionModel::NoUpdate);
        QTest::keyClick(deviceList(), Qt::Key_Space);
        QTest::keyClick(deviceList(), Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(deviceList(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(deviceList()->pickedAnswers().size(), std::size_t(3));
        inSequenceDialog([&](devices::IpSequenceDialog& dialog) {
            QVERIFY(dialog.sendButton->isEnabled()); // each module's own address, as it answers now
            dialog.firstAddressEdit->setText("10.99.0.14");
            QCOMPARE(dialog.problemLabel->text(),
                     QStringLiteral("For module SIM-01 (00-1A-2B-00-00-01), its IP address 10.99.0.14 is the "
                                    "address module SIM-04 (00-1A-2B-00-00-04) answers as: nothing was sent."));
            QVERIFY(!dialog.sendButton->isEnabled());
            QVERIFY(cell(dialog.previewTable, 0, 4).isEmpty());
            dialog.sendSettings(); // refused however it is asked
            QTest::qWait(500);
        });
        QCOMPARE(count("ip setup"), 0);
        QCOMPARE(deviceList()->rowCount(), kModules); // no search after a refusal
    }

    // Each list's "Export List…" writes what it lists, in its order, as zdv
    // search does: CSV (a formula-like ID defused) or JSON by the extension or the
    // filter chosen. A folder that cannot take the file shows the error box.
    void exportListWritesCsvAndJsonAsZdvDoes()
    {
        searchAll();
        mainWindow().discovery().takeInReply(protocol::buildDiscoveryReply({"=1+1", "10.99.0.99", "255.255.255.0",
                                                                            "10.99.0.1", "02-00-00-00-00-99", ""}),
                                             "10.99.0.99");
        QTemporaryDir folder;
        const app::MainWindowControls& c = mainWindow().controls();
        devices::ExportPath chosen;
        mainWindow().selection().setExportPathChooser([&] { return chosen; });

        chosen = devices::exportPath(folder.filePath("devices"), "CSV (*.csv)");
        QCOMPARE(chosen.path, folder.filePath("devices.csv"));
        c.exportDeviceListAction->trigger();
        const std::string csv = discovery::searchCsv(c.deviceList->answers().answers());
        QVERIFY(csv.find("'=1+1") != std::string::npos);
        QCOMPARE(contents(chosen.path), QByteArray::fromStdString(csv));

        chosen = devices::exportPath(folder.filePath("update.json"), "CSV (*.csv)");
        c.pages->setCurrentWidget(c.firmwarePage);
        QTest::keyClick(&mainWindow(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(contents(chosen.path),
                 QByteArray::fromStdString(discovery::searchJson(c.updateList->answers().answers())));
        QCOMPARE(c.updateList->rowCount(), kModules + 1);

        chosen = devices::exportPath(folder.filePath("gone/list.csv"), "CSV (*.csv)");
        c.exportUpdateListAction->trigger();
        QCOMPARE(host().errors.size(), 1);
        QVERIFY2(host().errors.first().contains(folder.filePath("gone")), qPrintable(host().errors.first()));
        host().clearErrors();
    }
};

ZDV_GUI_TEST_MAIN(IpSequenceLanTest)
#include "IpSequenceLanTest.moc"
