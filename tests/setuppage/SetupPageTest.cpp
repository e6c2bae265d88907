// The module setup page window with a real browser engine, offscreen, in a
// private virtual LAN: modules serve their pages on port 80 of their addresses.
#include "DatagramLog.h"
#include "GuiTestMain.h"
#include "HoldingServer.h"
#include "LanWindowTest.h"
#include "MainWindowSteps.h"
#include "Options.h"
#include "Simulator.h"
#include "WebServer.h"
#include "app/MainWindow.h"
#include "platform/SortedListView.h"
#include "protocol/DottedAddress.h"
#include "setuppage/DialogLimit.h"
#include "setuppage/ModuleBoundary.h"
#include "setuppage/SetupPageAddress.h"
#include "setuppage/SetupPageLibrary.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <csignal>
#include <memory>

namespace
{

constexpr int kEngineStart = 20000; // the first page also starts the engine

// Finds the view by its object name, so the tests need not know the window's own class. Null if
// the window or the view is missing.
QWebEngineView* browserOf(QWidget* window)
{
    return window ? window->findChild<QWebEngineView*>(QStringLiteral("browser")) : nullptr;
}

QString pageText(QWebEngineView* view)
{
    QString text;
    bool done = false;
    // The engine answers through a callback, so the event loop must run until the text arrives.
    // After 5 seconds without an answer the text stays empty, and callers that poll simply ask
    // again.
    view->page()->toPlainText([&](const QString& result) {
        text = result;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 5000);
    return text;
}

// Returns before the script has run; callers wait for its effect instead.
void runScript(QWebEngineView* view, const QString& script)
{
    view->page()->runJavaScript(script);
}

// Accepts the next message box a page opens; the box runs its own event loop,
// so it is closed from a timer inside that loop.
void acceptNextMessageBox(QObject* context, bool& seen)
{
    auto* poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, &seen] {
        // Other modal widgets, the setup page itself among them, are passed over until a message
        // box is on top.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = true;
            box->accept();
            // Deleted later rather than at once, since this runs inside the timer's own signal.
            poll->deleteLater();
        }
    });
    poll->start(20);
    // Gives up after 10 seconds. With the timer as the context, this shot is dropped if the timer
    // has already gone.
    QTimer::singleShot(10000, poll, &QObject::deleteLater);
}

// Counts the activations of a window.
class ActivationCounter : public QObject
{
  public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The comparison adds 1 or 0.
        count += event->type() == QEvent::WindowActivate;
        // False passes the event on, so watching does not change how the window behaves.
        return false;
    }
};

} // namespace

// The LAN and the web servers last for the whole run, while the main window is made ready and
// closed around each test. Tests either go through the main window with openSetupPage(), where the
// page is modal and inspect runs inside its loop, or use showWindowFor(), which returns at once
// and lets the test body watch the window. The servers' request counts show what the browser
// really asked for.
class SetupPageTest : public LanWindowTest
{
    Q_OBJECT

  private:
    // Declared before the servers that are given it, so it is destroyed after them.
    modsim::DatagramLog m_log;
    // Modules 2 and 3 of the LAN serve their pages here; module 1 is the simulator's.
    std::unique_ptr<modsim::WebServer> m_pagesA2;
    std::unique_ptr<modsim::WebServer> m_pagesA2OtherPort; // the same module's pages on port 8080
    std::unique_ptr<modsim::WebServer> m_pagesB3;

    void deliver(const std::string& id, const std::string& ip) { main_window_steps::listModule(mainWindow(), id, ip); }
    void selectRow(int row) { main_window_steps::selectRow(mainWindow(), row); }
    void openSetupPage(const std::function<void(QDialog*)>& inspect)
    {
        main_window_steps::openSetupPage(mainWindow(), this, inspect);
    }

    // A window for an address, shown without the main window; the address of
    // every load it starts is added to loads.
    QDialog* showWindowFor(const std::string& address, QList<QUrl>* loads = nullptr)
    {
        QDialog* window = setuppage::setup_page_library::create(nullptr, address);
        // Closing also deletes the window, so a test holding it in a QPointer sees null once it
        // has gone.
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (loads) {
            // Connected before the window is shown, so that a load begun from then on is recorded.
            connect(browserOf(window)->page(), &QWebEnginePage::loadingChanged, this,
                    [loads](const QWebEngineLoadingInfo& load) {
                        // The signal also reports the end of a load, which would otherwise add the
                        // same address twice.
                        if (load.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                            loads->append(load.url());
                    });
        }
        window->show();
        return window;
    }

    // The server is created while the thread is inside the module's namespace, because a socket
    // belongs to the namespace it was made in. The scope ends on return and the thread is back
    // where it was.
    static std::unique_ptr<modsim::WebServer> pagesOf(const VirtualLan& lan, int module, const std::string& id,
                                                      modsim::DatagramLog& log, int port = 80)
    {
        NamespaceScope inModule(lan.moduleNamespace(module));
        return std::make_unique<modsim::WebServer>(VirtualLan::moduleAddress(module), port, id, log,
                                                   "m" + std::to_string(module));
    }

    // Counts both pages of B3 that the tests use as foreign targets. The servers live through all
    // tests, so only the difference between two readings means anything.
    int requestsToB3() const { return m_pagesB3->requests("/") + m_pagesB3->requests("/network.html"); }

  private slots:
    void initTestCase()
    {
        // Before the engine starts: its threads stay in the namespace of the thread that starts them.
        if (!enterLan(3))
            return;
        // The program must start the engine as root by itself.
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        // Chromium does not start as root with its sandbox on. The variable is cleared first, so
        // the argument must have been added by the program and not be covered for by the
        // environment.
        QVERIFY(QCoreApplication::arguments().endsWith(QStringLiteral("--no-sandbox")));
        setuppage::setup_page_library::setPath(QStringLiteral(ZDV_SETUP_PAGE_PATH));
        m_pagesA2 = pagesOf(host().lan(), 2, "A2", m_log);
        // A second server at the same address, for the rule that a module's other ports belong to
        // it.
        m_pagesA2OtherPort = pagesOf(host().lan(), 2, "A2", m_log, 8080);
        m_pagesB3 = pagesOf(host().lan(), 3, "B3", m_log);
    }

    void cleanupTestCase()
    {
        // The servers go before the LAN in whose namespaces they were opened.
        m_pagesA2.reset();
        m_pagesA2OtherPort.reset();
        m_pagesB3.reset();
        leaveLan();
    }

    // QtTest calls init() before and cleanup() after each test function, and around each row of
    // one that has data.
    void init() { showMainWindow(); }

    void cleanup() { closeMainWindow(); }

    // The one test that finds its module by a real search; the others hand the main window a
    // ready-made reply.
    void asRootTheWindowShowsASimulatedModulesPage()
    {
        modsim::SimOptions options;
        // Dropping the last five characters of the host namespace's name leaves the LAN name that
        // the simulator expects.
        options.lan = QString::fromStdString(host().lan().hostNamespace()).chopped(5).toStdString();
        // The module's number replaces {i}, so module 1 becomes SIM-1.
        options.id = "SIM-{i}";
        modsim::Simulator simulator(modsim::moduleConfigs(options), m_log);
        simulator.start();
        mainWindow().controls().searchButton->click();
        QTRY_COMPARE(mainWindow().controls().deviceList->rowCount(), 1);
        selectRow(0);
        QString text;
        // A failed check inside the lambda leaves only the lambda. The text is therefore kept
        // outside and checked again, which also fails if the lambda never ran.
        openSetupPage([&](QDialog* window) {
            QCOMPARE(window->windowTitle(), QStringLiteral("Ethernet Module Setup"));
            QTRY_VERIFY_WITH_TIMEOUT((text = pageText(browserOf(window))).contains("module SIM-1 setup page"),
                                     kEngineStart);
            QCOMPARE(browserOf(window)->url(), QUrl("http://10.99.0.11/"));
        });
        QVERIFY2(text.contains("module SIM-1 setup page"), qPrintable(text));
    }

    void anotherModuleOpensInANewWindow()
    {
        deliver("A2", VirtualLan::moduleAddress(2));
        deliver("B3", VirtualLan::moduleAddress(3));
        // Follows the window of the current pass and turns null when that window is destroyed,
        // which each pass waits for before the next one starts.
        QPointer<QDialog> first;
        for (const auto& [row, pageTitle] :
             {std::pair{0, "module A2 setup page"}, std::pair{1, "module B3 setup page"}}) {
            const QString title = QString::fromLatin1(pageTitle); // a lambda may not capture a structured binding
            selectRow(row);
            QString text;
            openSetupPage([&](QDialog* window) {
                QVERIFY(window != first);
                first = window;
                QTRY_VERIFY_WITH_TIMEOUT((text = pageText(browserOf(window))).contains(title), kEngineStart);
            });
            QVERIFY2(text.contains(title), qPrintable(text));
            QTRY_VERIFY(!first); // a closed window is gone
        }
    }

    void thePageIsLoadedOncePerOpening()
    {
        // Earlier tests have asked this server for the same pages, so the counts are compared with
        // their values from before.
        const int rootBefore = m_pagesA2->requests("/");
        const int secondBefore = m_pagesA2->requests("/network.html");
        deliver("A2", VirtualLan::moduleAddress(2));
        selectRow(0);
        ActivationCounter activations;
        QString text;
        bool alertSeen = false;
        openSetupPage([&](QDialog* window) {
            window->installEventFilter(&activations);
            QWebEngineView* view = browserOf(window);
            QTRY_VERIFY_WITH_TIMEOUT(pageText(view).contains("module A2 setup page"), kEngineStart);
            // Leaves the first page, so that a reload of the start address would show twice: in
            // the text at the end and in the count for "/".
            runScript(view, "document.getElementById('next').click()");
            QTRY_VERIFY(pageText(view).contains("module A2 network page"));

            // As a child of the modal setup window it is not blocked by it and can take the
            // activation.
            QWidget other(window, Qt::Window); // another top-level window takes the activation
            other.show();
            other.activateWindow();
            QTRY_VERIFY(other.isActiveWindow());
            other.close();
            window->activateWindow();
            QTRY_VERIFY(window->isActiveWindow());

            // The poll is set up before the script runs, since the alert waits in its own event
            // loop until somebody answers it.
            acceptNextMessageBox(this, alertSeen);
            runScript(view, "alert('hello')");
            QTRY_VERIFY(alertSeen);
            window->activateWindow(); // as a window manager gives it back, which offscreen has none of
            QTRY_VERIFY(window->isActiveWindow());
            QTest::qWait(300); // time for a reload to begin, if one were started
            text = pageText(view);
        });
        QVERIFY(alertSeen);
        // The window must have regained the activation twice, after the other window and after the
        // alert. Otherwise the counts below would prove nothing about reloading on activation.
        QVERIFY2(activations.count >= 2, qPrintable(QString::number(activations.count)));
        QVERIFY2(text.contains("module A2 network page"), qPrintable(text));
        QCOMPARE(m_pagesA2->requests("/") - rootBefore, 1);
        QCOMPARE(m_pagesA2->requests("/network.html") - secondBefore, 1);
    }

    // Four ways a page, the engine or the user can end the window. The name in the column selects
    // the branch in the test.
    void browserEventsCloseTheWindow_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("page script closes its window") << "script";
        QTest::newRow("browser asks to be hidden") << "hidden";
        QTest::newRow("browser quits") << "quit";
        QTest::newRow("focus to another control") << "focus";
    }

    void browserEventsCloseTheWindow()
    {
        QFETCH(QString, event);
        QPointer<QDialog> window = showWindowFor(VirtualLan::moduleAddress(2));
        QWebEngineView* view = browserOf(window);
        QTRY_VERIFY_WITH_TIMEOUT(pageText(view).contains("module A2 setup page"), kEngineStart);
        QVERIFY(window->isVisible());
        if (event == "script") {
            runScript(view, "document.getElementById('close').click()");
        } else if (event == "hidden") {
            view->page()->setVisible(true); // asking to be shown changes nothing
            QTest::qWait(200);
            QVERIFY(window && window->isVisible());
            view->page()->setVisible(false);
        } else if (event == "quit") {
            // A process id of 0 would make kill() signal the test's own process group, so it is
            // ruled out first.
            QVERIFY(view->page()->renderProcessPid() > 0);
            ::kill(static_cast<pid_t>(view->page()->renderProcessPid()), SIGKILL);
        } else {
            // The window gets a second control for this row, so that the focus has somewhere to go
            // inside the same window.
            auto* edit = new QLineEdit(window);
            window->layout()->addWidget(edit);
            edit->show();
            view->setFocus();
            // The focus may rest on a child widget of the view instead of the view itself. The
            // browser must have it first, or moving it to the edit field would take nothing away.
            QTRY_VERIFY(view->hasFocus() || view->isAncestorOf(QApplication::focusWidget()));
            edit->setFocus();
        }
        // Null means closed and also deleted, whichever way was taken.
        QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
    }

    void closingWhileLoadingStopsTheLoad()
    {
        // Never answers, so the load is certain to be unfinished when the window closes.
        HoldingServer server;
        QPointer<QDialog> window = showWindowFor(VirtualLan::hostAddress());
        QWebEngineView* view = browserOf(window);
        bool finished = false;
        // Starts as true, so only a reported failure can satisfy the check below.
        bool succeeded = true;
        connect(view, &QWebEngineView::loadFinished, this, [&](bool ok) {
            finished = true;
            succeeded = ok;
        });
        // Waits for request bytes and not just for a connection, so the browser is truly waiting
        // for an answer when the window closes.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestSeen(), kEngineStart);
        window->setAttribute(Qt::WA_DeleteOnClose, false); // the browser outlives the close, to see the stop
        window->close();
        QTRY_VERIFY(finished);
        QVERIFY(!succeeded);
        // The engine must also drop its connections, not merely report that the load ended.
        QTRY_VERIFY(server.allClosedByPeer());
        // Needed because deletion on close was switched off above.
        delete window;
    }

    void onlyADottedIPv4AddressIsRequested_data()
    {
        // Raw bytes, since a module may report an address that is not valid UTF-8.
        QTest::addColumn<QByteArray>("address");
        // The address loaded, "data" for a local page, empty for no load at all.
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("shown"); // a part of the text shown
        QTest::addColumn<int>("connections");
        const QString local = "data";
        QTest::newRow("dotted IPv4") << QByteArray("10.99.0.1") << "http://10.99.0.1/" << QString() << 1;
        // Unlike the other unusable addresses, an empty one brings up no explaining page either.
        QTest::newRow("empty") << QByteArray() << "" << QString() << 0;
        QTest::newRow("host name") << QByteArray("localhost") << local << "\"localhost\" is not a dotted IPv4" << 0;
        QTest::newRow("with a path") << QByteArray("10.99.0.1/evil") << local << "\"10.99.0.1/evil\"" << 0;
        QTest::newRow("with a port") << QByteArray("127.0.0.1:80") << local << "\"127.0.0.1:80\"" << 0;
        QTest::newRow("zero-padded: decimal") << QByteArray("010.099.000.001") << "http://10.99.0.1/" << QString() << 1;
        // 9 characters and 35 more make 44, but the text shown holds 9 and 34: it is cut to 43
        // characters.
        QTest::newRow("44 characters") << QByteArray("10.99.0.1").append(QByteArray(35, '<')) << local
                                       << "\"10.99.0.1" + QString(34, '<') + "\"" << 0;
        // Each byte is shown as the Latin-1 character of the same value, so E9 appears as é.
        QTest::newRow("bytes above 127") << QByteArray("10.99.0.1\xE9\xFF") << local << "\"10.99.0.1\u00E9\u00FF\""
                                         << 0;
        // The tags must be readable in the page's plain text. Had they been taken as HTML, only
        // the x would be left.
        QTest::newRow("markup") << QByteArray("<b>x</b>") << local << "\"<b>x</b>\" is not" << 0;
    }

    void onlyADottedIPv4AddressIsRequested()
    {
        QFETCH(QByteArray, address);
        QFETCH(QString, requested);
        QFETCH(QString, shown);
        QFETCH(int, connections);
        // A new server for each row, so its count of connections starts at zero.
        HoldingServer server;
        QList<QUrl> loads;
        QPointer<QDialog> window = showWindowFor(address.toStdString(), &loads);
        if (requested.isEmpty()) {
            // The engine refuses the address without loading anything: once a
            // script has run in the page, no load has started.
            QVariant result;
            browserOf(window)->page()->runJavaScript("location.href", [&](const QVariant& r) { result = r; });
            QTRY_VERIFY_WITH_TIMEOUT(result.isValid(), kEngineStart);
            QCOMPARE(result.toString(), QStringLiteral("about:blank"));
            QCOMPARE(pageText(browserOf(window)), QString());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 1, kEngineStart);
            const QUrl loaded = loads.front();
            // A local page is compared by its scheme only, because its URL carries the whole page;
            // what it says is checked through the shown text.
            QCOMPARE(loaded.scheme() == "data" ? loaded.scheme() : loaded.toString(), requested);
            if (!shown.isEmpty())
                QTRY_VERIFY(pageText(browserOf(window)).contains(shown));
        }
        // First waits for the expected number, then the check after the pause makes sure it has
        // not grown.
        if (connections)
            QTRY_COMPARE(server.connections(), connections);
        QTest::qWait(300); // time for a stray request to arrive
        QCOMPARE(server.connections(), connections);
        QCOMPARE(loads.size(), requested.isEmpty() ? 0 : 1);
        window->close();
    }

    void theBoundaryIsTheModulesAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("its page") << "10.99.0.12"
                                  << "http://10.99.0.12/" << true;
        // Neither port nor path counts, only the scheme and the host.
        QTest::newRow("another port and path") << "10.99.0.12"
                                               << "http://10.99.0.12:8080/a/b?c" << true;
        QTest::newRow("HTTPS") << "10.99.0.12"
                               << "https://10.99.0.12/" << true;
        QTest::newRow("zero-padded") << "010.099.000.012"
                                     << "http://10.99.0.12/" << true;
        QTest::newRow("another address") << "10.99.0.12"
                                         << "http://10.99.0.13/" << false;
        // The host must match as a whole; comparing only the beginning would let this one through.
        QTest::newRow("a name that starts like it") << "10.99.0.12"
                                                    << "http://10.99.0.12.example/" << false;
        // What stands before the @ is a user name, so the host here is 10.99.0.13.
        QTest::newRow("a user name before another host") << "10.99.0.12"
                                                         << "http://10.99.0.12@10.99.0.13/" << false;
        // The address is right but the scheme is not: of those tried here, only HTTP and HTTPS
        // pass.
        QTest::newRow("web socket") << "10.99.0.12"
                                    << "ws://10.99.0.12/" << false;
        QTest::newRow("FTP") << "10.99.0.12"
                             << "ftp://10.99.0.12/" << false;
        QTest::newRow("file") << "10.99.0.12"
                              << "file:///etc/hostname" << false;
        // Both sides are equal, yet a module text that is not a dotted address allows nothing.
        QTest::newRow("not a dotted address") << "localhost"
                                              << "http://localhost/" << false;
        // An empty address must not match a URL whose host is empty as well.
        QTest::newRow("no address") << ""
                                    << "http:///" << false;
    }

    // Asks the rule directly, with no window or engine, so its answers are tested apart from the
    // browser's own refusals.
    void theBoundaryIsTheModulesAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(setuppage::ModuleBoundary(address.toStdString()).allows(QUrl(url)), allowed);
    }

    // A module that reports its address zero-padded means it in decimal: its own
    // page opens, at the address without the padding, which no browser reads as octal.
    void aZeroPaddedAddressOpensTheModulesPage()
    {
        // The padding is removed first and the URL is built from the result.
        QCOMPARE(setuppage::setup_page_address::moduleAddress("192.168.001.020"), std::string("192.168.1.20"));
        QCOMPARE(setuppage::setup_page_address::pageUrl("192.168.1.20"), QStringLiteral("http://192.168.1.20/"));

        deliver("A2", "10.99.0.012"); // module 2, at 10.99.0.12; read as octal, 012 is 10.99.0.10, no one
        selectRow(0);
        QString text;
        QUrl opened;
        openSetupPage([&](QDialog* window) {
            QTRY_VERIFY_WITH_TIMEOUT((text = pageText(browserOf(window))).contains("module A2 setup page"),
                                     kEngineStart);
            // Read while the window is open, since the view is deleted with it.
            opened = browserOf(window)->url();
        });
        QVERIFY2(text.contains("module A2 setup page"), qPrintable(text));
        QCOMPARE(opened, QUrl("http://10.99.0.12/"));
    }

    void dottedIPv4IsStrict_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dotted");
        // Up to three digits a part are fine even with leading zeros, so "01" and "020" pass.
        for (const char* yes :
             {"0.0.0.0", "255.255.255.255", "192.168.0.20", "10.99.0.1", "01.2.3.4", "192.168.001.020"})
            QTest::newRow(yes) << yes << true;
        // "0256" and "1000" have four digits, "256" is too large, and signs, spaces, hex and
        // anything after the last part are refused.
        for (const char* no : {"", "1.2.3", "1.2.3.4.5", "1.2.3.", ".1.2.3", "1..2.3", "256.1.1.1", "1.2.3.1000",
                               "0256.1.1.1", "1.2.3.-4", "+1.2.3.4", " 1.2.3.4", "1.2.3.4 ", "0x1.2.3.4", "1.2.3.4/"})
            QTest::newRow(no) << no << false;
    }

    void dottedIPv4IsStrict()
    {
        QFETCH(QString, text);
        QFETCH(bool, dotted);
        QCOMPARE(protocol::isDottedIPv4(text.toStdString()), dotted);
    }

    void thePageStaysOnTheModule_data()
    {
        QTest::addColumn<QString>("script"); // run in module A2's page; %1 is the target
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        // What the status line names; empty where the engine refuses by itself.
        QTest::addColumn<QString>("reported");
        const QString byScript = "location.href = '%1'";
        const QString byLink =
            "const a = document.createElement('a'); a.href = '%1'; document.body.append(a); a.click()";
        const QString byForm = "const f = document.createElement('form'); f.action = '%1'; document.body.append(f); "
                               "f.submit()";
        const QString a2 = "http://" + QString::fromStdString(VirtualLan::moduleAddress(2));
        const QString b3 = "http://" + QString::fromStdString(VirtualLan::moduleAddress(3));
        // The only row that is allowed: same address, port 8080. It shows that the block goes by
        // the host and does not simply stop all navigation.
        QTest::newRow("the module on another port") << byScript << a2 + ":8080/network.html" << true << "";
        QTest::newRow("another host, by script") << byScript << b3 + "/" << false << b3 + "/";
        QTest::newRow("another host, by link") << byLink << b3 + "/network.html" << false << b3 + "/network.html";
        QTest::newRow("another host, by form") << byForm << b3 + "/" << false << b3 + "/";
        // The first request goes to the module itself and is allowed. Its answer points to B3, so
        // the boundary has to be applied again to the redirect's target, which is what the status
        // line names.
        QTest::newRow("a redirect to another host")
            << byScript << a2 + "/redirect?" + b3 + "/network.html" << false << b3 + "/network.html";
        // The page itself stays where it is, but a frame is held to the same boundary and its
        // refusal is reported.
        QTest::newRow("a frame from another host")
            << "const f = document.createElement('iframe'); f.src = '%1'; document.body.append(f)" << b3 + "/" << false
            << b3 + "/";
        // A picture is no navigation, so the status line stays hidden. That nothing was fetched
        // shows in B3's request count.
        QTest::newRow("a picture from another host")
            << "const i = new Image(); i.src = '%1'; document.body.append(i)" << b3 + "/" << false << "";
        // A javascript: URL runs as the page's own script; its text never replaces the page.
        QTest::newRow("javascript: URL") << byLink << "javascript:'<p>replaced</p>'" << false << "";
        QTest::newRow("file: URL") << byScript << "file:///etc/hostname" << false << "";
        // No further window may appear; the test compares the number of top-level widgets.
        QTest::newRow("a new window") << "window.open('%1')" << b3 + "/" << false << "";
    }

    void thePageStaysOnTheModule()
    {
        QFETCH(QString, script);
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        QFETCH(QString, reported);
        const int b3Before = requestsToB3();
        // Counted before the setup window exists, so exactly one more is expected at the end.
        const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
        QPointer<QDialog> window = showWindowFor(VirtualLan::moduleAddress(2));
        QWebEngineView* view = browserOf(window);
        QTRY_VERIFY_WITH_TIMEOUT(pageText(view).contains("module A2 setup page"), kEngineStart);
        const QUrl start = view->url();
        auto* statusLine = window->findChild<QLabel*>(QStringLiteral("statusLine"));
        // Hidden at the start, so that its appearance later can only come from the script's
        // attempt.
        QVERIFY(statusLine && !statusLine->isVisible());

        runScript(view, script.arg(target));
        if (allowed) {
            QTRY_VERIFY(pageText(view).contains("module A2 network page"));
            QCOMPARE(view->url(), QUrl(target));
        } else {
            if (!reported.isEmpty())
                QTRY_VERIFY(statusLine->isVisible());
            QTest::qWait(1000); // time for the page to go, or a request to reach the other host
            // The refusal must leave everything as it was: the address, the page's text, B3's
            // request count and the number of windows.
            QCOMPARE(view->url(), start);
            const QString text = pageText(view);
            QVERIFY2(text.contains("module A2 setup page") && !text.contains("replaced"), qPrintable(text));
            QCOMPARE(requestsToB3(), b3Before);
            QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore + 1);
        }
        // Works in both directions: the line must also stay hidden when the step was allowed or
        // was refused without a report.
        QCOMPARE(statusLine->isVisible(), !reported.isEmpty());
        // An empty text is contained in any other, so rows without a report pass here.
        QVERIFY2(statusLine->text().contains(reported), qPrintable(statusLine->text()));
        window->close();
    }

    // A page whose script raises 40 alerts in a row: only the first few show, one
    // at a time and modal to the setup window alone, then the page is stopped.
    void aPageThatKeepsRaisingDialogsIsStopped()
    {
        QPointer<QDialog> window = showWindowFor(VirtualLan::moduleAddress(2));
        QWebEngineView* view = browserOf(window);
        QTRY_VERIFY_WITH_TIMEOUT(pageText(view).contains("module A2 setup page"), kEngineStart);
        // Has no parent, so it is outside the setup window and would be blocked by a dialog modal
        // to the whole program.
        QWidget other; // another window of the program, which must go on taking input
        auto* edit = new QLineEdit(&other);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        edit->setFocus();

        int shown = 0;
        int mostAtOnce = 0;
        QPointer<QMessageBox> seen;
        QTimer answer; // runs inside each dialog's own event loop
        connect(&answer, &QTimer::timeout, this, [&] {
            // The boxes are looked up below the setup window, which also checks that they belong
            // to it.
            const QList<QMessageBox*> boxes = window ? window->findChildren<QMessageBox*>() : QList<QMessageBox*>();
            mostAtOnce = std::max(mostAtOnce, int(boxes.size()));
            // A box already answered may still exist at the next tick and must not be counted
            // again. As a QPointer, seen turns null when its box is deleted, so a new box at the
            // same address is not mistaken for it.
            if (boxes.isEmpty() || boxes.front() == seen || !boxes.front()->isVisible())
                return;
            seen = boxes.front();
            // The key is typed once, while the first dialog is open; the edit field must end up
            // holding exactly one "k".
            if (++shown == 1)
                QTest::keyClick(other.windowHandle(), 'k'); // as the window system delivers it, modality and all
            seen->accept();
        });
        answer.start(50);
        // The title is set after the loop, so it shows that the script got through all 40 alerts,
        // including those for which no box was opened.
        runScript(view, "for (let i = 0; i < 40; ++i) alert('again ' + i); document.title = 'loop done'");
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("loop done"), 20000);
        // Only as many boxes as the limit were shown, although each was answered at once.
        QCOMPARE(shown, setuppage::DialogLimit::kLongestRun);
        QCOMPARE(mostAtOnce, 1);
        QCOMPARE(edit->text(), QStringLiteral("k"));
        auto* statusLine = window->findChild<QLabel*>(QStringLiteral("statusLine"));
        QVERIFY(statusLine->isVisible());
        QVERIFY2(statusLine->text().contains("dialogs"), qPrintable(statusLine->text()));
        window->close();
        // The window can still be closed and deleted after the limit was reached.
        QTRY_VERIFY(!window);
    }

    void theWindowClosesWhileADialogIsOpen()
    {
        QPointer<QDialog> window = showWindowFor(VirtualLan::moduleAddress(2));
        QWebEngineView* view = browserOf(window);
        QTRY_VERIFY_WITH_TIMEOUT(pageText(view).contains("module A2 setup page"), kEngineStart);
        QPointer<QMessageBox> box;
        QTimer closeOnAlert; // runs inside the dialog's own event loop
        connect(&closeOnAlert, &QTimer::timeout, this, [&] {
            // Closes the window from inside the alert's event loop, while the page's script is
            // still waiting for the answer.
            if (window && !box && (box = window->findChild<QMessageBox*>()) && box->isVisible())
                window->close();
        });
        closeOnAlert.start(50);
        // The second alert would come after the close; it must not keep the window alive.
        runScript(view, "alert('first'); alert('after the close'); document.title = 'script done'");
        QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
        // The box has gone together with its window.
        QVERIFY(!box);
        QVERIFY(mainWindow().isVisible());
        QCOMPARE(host().errors, QStringList());
    }

    void aMissingEngineIsReported()
    {
        deliver("A2", VirtualLan::moduleAddress(2));
        selectRow(0);
        // Names the helper program the engine has to start. It is set only around the trigger and
        // cleared before the checks, because a failed check returns at once and would leave it set
        // for later tests.
        qputenv("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
        // Triggered directly, because openSetupPage() fails the test when no setup window appears,
        // and here none may.
        mainWindow().controls().setupPageAction->trigger();
        qunsetenv("QTWEBENGINEPROCESS_PATH");
        QCOMPARE(host().errors,
                 QStringList("The browser engine cannot be started: its QtWebEngineProcess program is missing."));
        // The expected error is removed, so that it does not count against a later test that wants
        // an empty list.
        host().clearErrors();
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(mainWindow().isVisible());
    }
};

ZDV_GUI_TEST_MAIN(SetupPageTest)

#include "SetupPageTest.moc"
