#pragma once

#include "SetupPageModule.h"

#include <QDialog>

#include <string>

class QWebEngineView;

// The module setup page window: the selected module's own web pages in an
// embedded browser. It lives in the setup page library, with the browser engine.
class TForm2 final : public QDialog
{
  public:
    TForm2(QWidget* owner, const std::string& address, SetupPageModule::HandlerGuard guard);
    ~TForm2() override;

    QWebEngineView* CppWebBrowser1;

    void FormActivate(QObject* Sender);
    void FormClose(QObject* Sender);
    void CppWebBrowser1Quit(QObject* Sender);
    void CppWebBrowser1Visible(QObject* Sender, bool Visible);
    void CppWebBrowser1WindowClosing(QObject* Sender);
    void CppWebBrowser1Exit(QObject* Sender);

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    template <typename Handler> auto guarded(Handler handler);
    void wireBrowserEvents();

    std::string m_address; // the module's address text, as the main window had it
    SetupPageModule::HandlerGuard m_guard;
    bool m_navigated = false; // once per opening: a later activation keeps the page the user reached
};

// The module setup page window created last; null when there is none.
extern TForm2* Form2;
