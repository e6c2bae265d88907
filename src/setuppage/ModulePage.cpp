/*
 * Holds a web page to its module and limits its script dialogs. Navigations and single requests
 * are checked against the same boundary, and both report through navigationRefused. Each script
 * dialog first passes mayShowDialog and then waits in runDialog. That wait runs a nested event
 * loop in which the page, the owner window or the dialog can be destroyed, so QPointers watch for
 * it.
 */
#include "setuppage/ModulePage.h"

#include "setuppage/ModuleRequestInterceptor.h"

#include <QInputDialog>
#include <QMessageBox>

namespace setuppage
{

ModulePage::ModulePage(const std::string& address, QWidget* dialogOwner, QObject* parent)
    : QWebEnginePage(parent), m_boundary(address), m_dialogOwner(dialogOwner)
{
    // The interceptor is this page's child and goes with it, so the captured pointer serves for as
    // long as the interceptor exists.
    setUrlRequestInterceptor(new ModuleRequestInterceptor(
        m_boundary, [this](const QUrl& target) { emit navigationRefused(target); }, this));
}

bool ModulePage::endDialogs()
{
    // Stopping comes before the reject, so a script that carries on after its dialog closes cannot
    // raise the next one.
    m_dialogLimit.stop();
    if (!m_openDialog)
        return false;
    m_openDialog->reject();
    return true;
}

bool ModulePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Typed: the window's own load of the module's page; a page never navigates so.
    // An empty frame of the page's own reaches no host.
    if (type == NavigationTypeTyped || m_boundary.allows(url) ||
        (!isMainFrame && url.scheme() == QLatin1String("about")))
        return true;
    emit navigationRefused(url);
    return false;
}

bool ModulePage::mayShowDialog()
{
    // Read before mayOpen, which may set it: dialogsStopped then goes out once, for the dialog
    // that breaks the limit, and not after endDialogs.
    const bool wasStopped = m_dialogLimit.stopped();
    if (m_dialogLimit.mayOpen(DialogLimit::Clock::now()))
        return true;
    if (!wasStopped)
        emit dialogsStopped();
    return false;
}

int ModulePage::runDialog(QDialog* dialog)
{
    const QPointer<ModulePage> page(this);
    dialog->setWindowModality(Qt::WindowModal);
    m_openDialog = dialog;
    const int result = dialog->exec();
    // With the page gone, its members must not be touched, not even to record the close.
    if (!page)
        return QDialog::Rejected;
    m_dialogLimit.closed(DialogLimit::Clock::now());
    return result;
}

void ModulePage::javaScriptAlert(const QUrl&, const QString& message)
{
    if (!mayShowDialog())
        return;
    const QPointer box = new QMessageBox(QMessageBox::Information, m_dialogOwner->windowTitle(), message,
                                         QMessageBox::Ok, m_dialogOwner);
    runDialog(box);
    // If the owner window took the box with it, the QPointer is null and the delete does nothing.
    delete box;
}

bool ModulePage::javaScriptConfirm(const QUrl&, const QString& message)
{
    if (!mayShowDialog())
        return false;
    const QPointer box = new QMessageBox(QMessageBox::Question, m_dialogOwner->windowTitle(), message,
                                         QMessageBox::Ok | QMessageBox::Cancel, m_dialogOwner);
    // A message box returns the button pressed, not QDialog::Accepted; Cancel and Rejected both
    // count as no.
    const bool accepted = runDialog(box) == QMessageBox::Ok;
    delete box;
    return accepted;
}

bool ModulePage::javaScriptPrompt(const QUrl&, const QString& message, const QString& defaultValue, QString* result)
{
    if (!mayShowDialog())
        return false;
    const QPointer dialog = new QInputDialog(m_dialogOwner);
    dialog->setWindowTitle(m_dialogOwner->windowTitle());
    dialog->setLabelText(message);
    dialog->setTextValue(defaultValue);
    const bool accepted = runDialog(dialog) == QDialog::Accepted;
    // The dialog may be gone by now, so its text is read only while the pointer still holds.
    if (accepted && dialog)
        *result = dialog->textValue();
    delete dialog;
    return accepted;
}

} // namespace setuppage
