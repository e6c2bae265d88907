#pragma once

#include <QDialog>

class QWebEngineView;

// The module setup page window: the selected module's own web pages in an
// embedded browser.
class TForm2 final : public QDialog {
public:
    explicit TForm2(QWidget* owner);
    ~TForm2() override;

    QWebEngineView* CppWebBrowser1;

    void FormActivate(QObject* Sender);
    void FormClose(QObject* Sender);
    void CppWebBrowser1WindowClosing(QObject* Sender);
    void CppWebBrowser1Exit(QObject* Sender);

    // The page address for a module: "http://%s/" with its address, which is cut
    // to the 43 characters that the address buffer holds.
    static QString setupPageUrl(const std::string& address);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The module setup page window created last; null when there is none.
extern TForm2* Form2;
