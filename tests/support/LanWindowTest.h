#pragma once

#include "HostInLan.h"

#include <QObject>

#include <memory>

namespace app
{
class MainWindow;
} // namespace app

// The base of a window test class in a private LAN: the class is skipped where
// no LAN can be made, each test has a main window of its own, and a test fails
// when an error box was shown.
class LanWindowTest : public QObject
{
  public:
    LanWindowTest();
    ~LanWindowTest() override;

  protected:
    // Puts the test in the host of a LAN with this many modules; false, with the
    // class skipped, when the machine cannot make one.
    bool enterLan(int modules);
    void leaveLan();

    // A new main window, not shown, with no error box collected yet.
    app::MainWindow& openMainWindow();
    // A new main window, shown and exposed.
    void showMainWindow();
    // Closes the main window; no error box may have been shown meanwhile.
    void closeMainWindow();

    app::MainWindow& mainWindow() { return *m_mainWindow; }
    HostInLan& host() { return *m_host; }

  private:
    std::unique_ptr<HostInLan> m_host;
    std::unique_ptr<app::MainWindow> m_mainWindow;
};
