#pragma once

#include "setuppage/SetupPageModule.h"

#include <QDialog>

#include <string>

class QWebEngineView;

namespace setuppage
{

class BriefStatusLine;
class ModulePage;

// The module setup page window: the selected module's own web pages in an
// embedded browser. It closes when the page asks to, when the page's render
// process ends, when the page is hidden while the window is on screen, and
// when the keyboard focus leaves the browser for another control of the window.
// The page loads when the window is first shown, and stays on the module: a
// status line under it says where it was kept from going. The window lives in
// the setup page library, with the browser engine.
class SetupPageWindow final : public QDialog
{
  public:
    SetupPageWindow(QWidget* owner, const std::string& address, setup_page_module::HandlerGuard guard);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    template <typename Handler> auto guarded(Handler handler);
    void wireBrowserEvents();
    // Opens the module's page the first time the window is shown.
    void showModulePage();
    void onPageVisibilityChanged(bool visible);

    QWebEngineView* m_browser;
    ModulePage* m_page;
    BriefStatusLine* m_statusLine; // where the window was kept from going
    std::string m_address;         // the module's address as the window opens it
    setup_page_module::HandlerGuard m_guard;
    bool m_navigated = false; // once per opening: showing it again keeps the page the user reached
};

} // namespace setuppage
