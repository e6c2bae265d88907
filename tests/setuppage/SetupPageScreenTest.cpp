// The setup page window on a screen, loaded as the program loads it: the
// browser engine comes from the library once the application exists (this
// program links none of it). Run on a private Xvfb with OpenGL and without it
// (on_xvfb.sh: no window manager, no environment), and on the offscreen platform.
#include "DatagramLog.h"
#include "GuiTestMain.h"
#include "LanWindowTest.h"
#include "MainWindowSteps.h"
#include "WebServer.h"
#include "app/MainWindow.h"
#include "setuppage/SetupPageLibrary.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QProcess>

#include <memory>

namespace
{

constexpr int kEngineStart = 30000; // the first page also starts the engine

// What the user sees: the X server's whole screen, taken as a screenshot tool
// takes it; the offscreen platform has no screen, only the window's picture.
QImage screenShowing(QWidget* window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return window->grab().toImage();
    QProcess import;
    import.start(QStringLiteral("import"), {"-window", "root", "png:-"});
    if (!import.waitForFinished(10000))
        return {};
    return QImage::fromData(import.readAllStandardOutput(), "PNG");
}

int pixelsOf(const QImage& image, QRgb colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            count += (line[x] & RGB_MASK) == colour;
    }
    return count;
}

} // namespace

class SetupPageScreenTest : public LanWindowTest
{
    Q_OBJECT

  private:
    modsim::DatagramLog m_log;
    std::unique_ptr<modsim::WebServer> m_pages;

  private slots:
    void initTestCase()
    {
        if (!enterLan(1))
            return;
        setuppage::setup_page_library::setPath(QStringLiteral(ZDV_SETUP_PAGE_PATH));
        NamespaceScope inModule(host().lan().moduleNamespace(1));
        m_pages = std::make_unique<modsim::WebServer>(VirtualLan::moduleAddress(1), 80, "S1", m_log, "m1");
    }

    void cleanupTestCase()
    {
        m_pages.reset();
        leaveLan();
    }

    void theModulesPageIsOnScreen()
    {
        app::MainWindow mainWindow;
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        main_window_steps::listModule(mainWindow, "S1", VirtualLan::moduleAddress(1));
        main_window_steps::selectRow(mainWindow, 0);
        const int mostOfTheBanner = 600 * 200;
        int seen = 0;
        // Shown, and never activated: no window manager hands out the focus.
        main_window_steps::openSetupPage(mainWindow, this, [&](QDialog* window) {
            QTRY_VERIFY_WITH_TIMEOUT((seen = pixelsOf(screenShowing(window), modsim::WebServer::kBannerRgb)) >=
                                         mostOfTheBanner,
                                     kEngineStart);
        });
        QVERIFY2(seen >= mostOfTheBanner, qPrintable(QStringLiteral("%1 pixels of the page's banner").arg(seen)));
        QCOMPARE(m_pages->requests("/"), 1);
        QCOMPARE(host().errors, QStringList());
    }
};

ZDV_GUI_TEST_MAIN(SetupPageScreenTest)

#include "SetupPageScreenTest.moc"
