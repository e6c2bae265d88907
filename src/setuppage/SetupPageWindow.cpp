#include "setuppage/SetupPageWindow.h"

#include "protocol/DottedAddress.h"
#include "setuppage/BriefStatusLine.h"
#include "setuppage/ModulePage.h"
#include "setuppage/SetupPageAddress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>

namespace setuppage
{

SetupPageWindow::SetupPageWindow(QWidget* owner, const std::string& address, setup_page_module::HandlerGuard guard)
    : QDialog(owner), m_address(setup_page_address::moduleAddress(address)), m_guard(guard)
{
    setObjectName(QStringLiteral("setupPageWindow"));
    setWindowTitle(QStringLiteral("Ethernet Module Setup"));
    resize(813, 487);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new QWebEngineView(this);
    m_browser->setObjectName(QStringLiteral("browser"));
    m_page = new ModulePage(m_address, this, m_browser);
    m_browser->setPage(m_page);
    layout->addWidget(m_browser);
    m_statusLine = new BriefStatusLine(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    layout->addWidget(m_statusLine);
    wireBrowserEvents();

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

template <typename Handler> auto SetupPageWindow::guarded(Handler handler)
{
    return [this, handler](auto... args) { m_guard([&] { handler(args...); }); };
}

void SetupPageWindow::wireBrowserEvents()
{
    connect(m_page, &ModulePage::navigationRefused, this, guarded([this](const QUrl& target) {
                m_statusLine->showBriefly(
                    QStringLiteral("Stayed on the module: refused to go to %1").arg(target.toDisplayString()));
            }));
    connect(m_page, &ModulePage::dialogsStopped, this, guarded([this] {
                m_statusLine->showBriefly(QStringLiteral("The page kept opening dialogs: it opens no more"));
            }));
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, guarded([this] { close(); }));
    // The engine ends the page's render process: this window's browser is gone.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            guarded([this](QWebEnginePage::RenderProcessTerminationStatus, int) { close(); }));
    // The page's visibility also follows the window system (minimised, another
    // desktop, the window closing); only a change while the window is on screen
    // is the browser's own.
    connect(m_page, &QWebEnginePage::visibleChanged, this, guarded([this](bool visible) {
                if (isVisible() && windowHandle() && windowHandle()->isExposed())
                    onPageVisibilityChanged(visible);
            }));
    // The keyboard focus leaves the browser (or the page widget inside it) for
    // another control of this window; a window of its own, like a page's alert,
    // is no control of this window.
    connect(qApp, &QApplication::focusChanged, this, guarded([this](QWidget* old, QWidget* now) {
                const auto inBrowser = [this](QWidget* w) { return w == m_browser || m_browser->isAncestorOf(w); };
                if (old && now && inBrowser(old) && !inBrowser(now) && isAncestorOf(now))
                    close();
            }));
}

void SetupPageWindow::showModulePage()
{
    if (m_navigated)
        return;
    m_navigated = true;
    if (m_address.empty() || protocol::isDottedIPv4(m_address))
        m_browser->load(QUrl(setup_page_address::pageUrl(m_address)));
    else
        m_browser->setHtml(setup_page_address::refusalPage(m_address));
}

void SetupPageWindow::onPageVisibilityChanged(bool visible)
{
    if (!visible)
        close();
}

void SetupPageWindow::showEvent(QShowEvent* event)
{
    m_guard([this] { showModulePage(); });
    QDialog::showEvent(event);
}

void SetupPageWindow::closeEvent(QCloseEvent* event)
{
    // A page's dialog waits in a call of the page: the window closes once that returns.
    if (m_page->endDialogs()) {
        event->ignore();
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    m_guard([this] { m_browser->stop(); });
    QDialog::closeEvent(event);
}

} // namespace setuppage
