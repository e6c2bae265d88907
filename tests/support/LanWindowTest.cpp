/*
 * Gives window tests their fixture: enterLan comes first, since opening and closing a window both
 * use the host it creates.
 */
#include "LanWindowTest.h"

#include "app/MainWindow.h"

#include <QTest>

LanWindowTest::LanWindowTest() = default;
LanWindowTest::~LanWindowTest() = default;

bool LanWindowTest::enterLan(int modules)
{
    if (const auto why = VirtualLan::unavailableReason()) {
        // qSkip only records the skip and returns here, so the caller needs the false to stop.
        QTest::qSkip(why->c_str(), __FILE__, __LINE__);
        return false;
    }
    m_host = std::make_unique<HostInLan>(modules);
    return true;
}

void LanWindowTest::leaveLan()
{
    m_host.reset();
}

app::MainWindow& LanWindowTest::openMainWindow()
{
    m_host->clearErrors();
    m_mainWindow = std::make_unique<app::MainWindow>();
    return *m_mainWindow;
}

void LanWindowTest::showMainWindow()
{
    openMainWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(m_mainWindow.get()));
}

void LanWindowTest::closeMainWindow()
{
    // Destroyed before the check, so an error box shown during closing counts too.
    m_mainWindow.reset();
    QCOMPARE(m_host->errors, QStringList());
}
