// Every action of the main window done by keyboard alone, among three simulated
// modules in a private LAN: the adapter, the search, picks, the context menus
// (Menu key and Shift+F10) and their commands, both IP setup dialogs, the export,
// the pages, and Tab in reading order.
#include "GuiTestMain.h"
#include "LanWindowTest.h"
#include "ModsimProcess.h"
#include "app/MainWindow.h"
#include "devices/IpSequenceDialog.h"
#include "devices/IpSetupDialog.h"
#include "platform/LogView.h"
#include "platform/RefreshingComboBox.h"
#include "platform/SortedListView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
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

class KeyboardTest : public LanWindowTest
{
    Q_OBJECT

  private:
    std::unique_ptr<ModsimProcess> m_modsim;

    const app::MainWindowControls& controls() { return mainWindow().controls(); }

    // Once the window that `keys` open is up (a menu or a modal dialog), runs act
    // on it; act's keys close it. True when act ran.
    template <typename Window> bool whenOpen(const std::function<void()>& keys, const std::function<void(Window*)>& act)
    {
        bool ran = false;
        QTimer::singleShot(0, this, [&] {
            Window* window = nullptr;
            const auto up = [&] {
                QWidget* shown = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                                   : QApplication::activeModalWidget();
                window = qobject_cast<Window*>(shown);
                return window != nullptr;
            };
            if (!QTest::qWaitFor(up))
                return;
            // The offscreen platform activates no window by itself, and a menu closing
            // may give the keyboard back to the main window after the dialog opened.
            const auto active = [&] {
                window->activateWindow();
                return QApplication::activeWindow() == window;
            };
            if (!QApplication::activePopupWidget() && !QTest::qWaitFor(active))
                return;
            act(window);
            ran = true;
            if (QWidget* left = QApplication::activeModalWidget()) // after a failed check too
                left->close();
        });
        keys();
        // The offscreen platform gives the keyboard back to no window by itself.
        mainWindow().activateWindow();
        (void)QTest::qWaitForWindowActive(&mainWindow());
        return ran;
    }

    // Tab from `from` until `to` has the keyboard: the names of the widgets passed on the way, in order.
    static QStringList tabWalk(QWidget* from, QWidget* to)
    {
        from->setFocus();
        QStringList walked{QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "<none>"};
        for (int i = 0; i < 8 && QApplication::focusWidget() && QApplication::focusWidget() != to; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "<none>");
        }
        if (walked.size() > 7)
            qWarning() << "Tab walked" << walked;
        return walked;
    }

    int ipSetupsLogged()
    {
        (void)m_modsim->waitFor("\x01", std::chrono::milliseconds(200)); // reads what is logged by now
        return m_modsim->output().find("ip setup") == std::string::npos ? 0 : 1;
    }

  private slots:
    void initTestCase() { enterLan(3); }
    void cleanupTestCase() { leaveLan(); }

    void init()
    {
        m_modsim = std::make_unique<ModsimProcess>(
            MODSIM_PATH, std::vector<std::string>{"--lan", host().lan().name(), "--count", "3", "--id", "SIM-{i}"});
        QVERIFY2(m_modsim->waitFor("3 modules ready"), m_modsim->output().c_str());
        showMainWindow();
        mainWindow().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&mainWindow()));
    }

    void cleanup()
    {
        closeMainWindow();
        m_modsim.reset();
    }

    void theDevicePageByKeyboard()
    {
        const app::MainWindowControls& c = controls();
        QTest::keyClick(&mainWindow(), Qt::Key_N, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), c.adapterBox);
        QCOMPARE(tabWalk(c.adapterBox, c.deviceList), QStringList({"adapterBox", "searchButton", "deviceList"}));

        QTest::keyClick(&mainWindow(), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(c.deviceList->rowCount(), 3);

        // One module picked: the Menu key's menu offers both commands; "Setup IP" opens
        // the single dialog, walked by Tab and closed by its Cancel button.
        c.deviceList->setFocus();
        QTest::keyClick(c.deviceList, Qt::Key_Home);
        QTest::keyClick(c.deviceList, Qt::Key_Space);
        QCOMPARE(c.deviceList->pickedAnswers().size(), std::size_t(1));
        bool dialogUsed = false;
        const bool menuUsed = whenOpen<QMenu>(
            [&] {
                QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, {}, QCursor::pos());
                QApplication::sendEvent(c.deviceList->viewport(), &menuKey);
            },
            [&](QMenu* menu) {
                QCOMPARE(menu, c.deviceMenu);
                QVERIFY(c.setupIpAction->isEnabled() && c.setupPageAction->isEnabled());
                dialogUsed = whenOpen<devices::IpSetupDialog>(
                    [&] { QTest::keyClick(menu, Qt::Key_I); },
                    [&](devices::IpSetupDialog* dialog) {
                        dialog->deviceIdEdit->setFocus();
                        QCOMPARE(tabWalk(dialog->deviceIdEdit, dialog->cancelButton),
                                 QStringList({"deviceIdEdit", "addressEdit", "subnetMaskEdit", "gatewayEdit",
                                              "updateButton", "cancelButton"}));
                        QTest::keyClick(dialog->cancelButton, Qt::Key_Space);
                        QVERIFY(!dialog->isVisible());
                    });
            });
        QVERIFY(menuUsed && dialogUsed);

        // Two picked: Shift+F10's menu opens the dialog for several; its fields by
        // mnemonic and Tab, closed by Alt+C.
        QTest::keyClick(c.deviceList, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(c.deviceList->pickedAnswers().size(), std::size_t(2));
        dialogUsed = false;
        QVERIFY(whenOpen<QMenu>([&] { QTest::keyClick(c.deviceList, Qt::Key_F10, Qt::ShiftModifier); },
                                [&](QMenu* menu) {
                                    dialogUsed = whenOpen<devices::IpSequenceDialog>(
                                        [&] { QTest::keyClick(menu, Qt::Key_I); },
                                        [&](devices::IpSequenceDialog* dialog) {
                                            QTest::keyClick(dialog, Qt::Key_I, Qt::AltModifier);
                                            QCOMPARE(QApplication::focusWidget(), dialog->idPatternEdit);
                                            QTest::keyClick(dialog, Qt::Key_F, Qt::AltModifier);
                                            QCOMPARE(tabWalk(dialog->firstAddressEdit, dialog->closeButton),
                                                     QStringList({"firstAddressEdit", "subnetMaskEdit", "gatewayEdit",
                                                                  "idPatternEdit", "previewTable", "sendButton",
                                                                  "closeButton"}));
                                            QTest::keyClick(dialog, Qt::Key_C, Qt::AltModifier);
                                            QTRY_VERIFY(!dialog->isVisible()); // a mnemonic clicks after a moment
                                        });
                                }));
        QVERIFY(dialogUsed);
        QCOMPARE(ipSetupsLogged(), 0);

        // Ctrl+E: the save dialog takes a name typed and Enter.
        QTemporaryDir folder;
        const QString path = folder.filePath("modules.json");
        QVERIFY(whenOpen<QFileDialog>([&] { QTest::keyClick(&mainWindow(), Qt::Key_E, Qt::ControlModifier); },
                                      [&](QFileDialog* dialog) {
                                          QTest::keyClicks(QApplication::focusWidget(), path);
                                          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                                          QVERIFY(!dialog->isVisible());
                                      }));
        QVERIFY(QFile(path).size() > 0);
    }

    void theFirmwarePageByKeyboard()
    {
        const app::MainWindowControls& c = controls();
        QTest::keyClick(&mainWindow(), Qt::Key_Return); // the search
        QTRY_COMPARE(c.updateList->rowCount(), 3);
        c.searchButton->setFocus();
        QTest::keyClick(c.searchButton, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(c.pages->currentWidget(), c.firmwarePage);
        // Buttons that cannot be used yet (cancel, save report) are passed over.
        c.hostAddressEdit->setFocus();
        QCOMPARE(tabWalk(c.hostAddressEdit, c.updateLog),
                 QStringList({"hostAddressEdit", "targetAddressEdit", "updateButton", "servedFolderEdit",
                              "chooseFolderButton", "updateList", "updateLog"}));

        // The update list's menu by Shift+F10, its export by mnemonic; Escape leaves the save dialog.
        c.updateList->setFocus();
        QTest::keyClick(c.updateList, Qt::Key_Home);
        bool saveAsked = false;
        QVERIFY(whenOpen<QMenu>([&] { QTest::keyClick(c.updateList, Qt::Key_F10, Qt::ShiftModifier); },
                                [&](QMenu* menu) {
                                    QCOMPARE(menu, c.updateMenu);
                                    saveAsked = whenOpen<QFileDialog>([&] { QTest::keyClick(menu, Qt::Key_E); },
                                                                      [&](QFileDialog* dialog) {
                                                                          QTest::keyClick(dialog, Qt::Key_Escape);
                                                                          QVERIFY(!dialog->isVisible());
                                                                      });
                                }));
        QVERIFY(saveAsked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(c.pages->currentWidget(), c.devicePage);
    }
};

ZDV_GUI_TEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
