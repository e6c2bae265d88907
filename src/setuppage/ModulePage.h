#pragma once

#include "setuppage/DialogLimit.h"
#include "setuppage/ModuleBoundary.h"

#include <QPointer>
#include <QWebEnginePage>

class QDialog;

namespace setuppage
{

// The page of the setup page window. It stays on the module (ModuleBoundary):
// the window has no address bar, so the user could not tell where a page had
// led it. Its script dialogs are modal to the window only, one at a time, and a
// page that keeps raising them is stopped (DialogLimit), so a page cannot hold
// the program hostage. A page that opens a window gets none.
class ModulePage final : public QWebEnginePage
{
    Q_OBJECT

  public:
    ModulePage(const std::string& address, QWidget* dialogOwner, QObject* parent);

    // Cancels the dialog the page has open, if any, and lets it raise no more.
    // Whether one was open: it closes once the page's call returns.
    bool endDialogs();

  signals:
    void navigationRefused(const QUrl& target);
    void dialogsStopped();

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl& origin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override;

  private:
    bool mayShowDialog();
    // Shows the dialog modal to the owner window and waits for it: its result,
    // QDialog::Rejected when the window went while it was open.
    int runDialog(QDialog* dialog);

    ModuleBoundary m_boundary;
    QWidget* m_dialogOwner;
    DialogLimit m_dialogLimit;
    QPointer<QDialog> m_openDialog;
};

} // namespace setuppage
