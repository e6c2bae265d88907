#include "SetupPageWindow.h"

#include "SetupPageAddress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

SetupPageWindow::SetupPageWindow(QWidget* owner, const std::string& address, SetupPageModule::HandlerGuard guard)
    : QDialog(owner), m_address(address), m_guard(guard)
{
    setObjectName(QStringLiteral("setupPageWindow"));
    setWindowTitle(QStringLiteral("Ethernet Module Setup"));
    resize(813, 487);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new QWebEngineView(this);
    m_browser->setObjectName(QStringLiteral("browser"));
    layout->addWidget(m_browser);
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
    QWebEnginePage* page = m_browser->page();
    connect(page, &QWebEnginePage::windowCloseRequested, this, guarded([this] { close(); }));
    // The engine ends the page's render process: this window's browser is gone.
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            guarded([this](QWebEnginePage::RenderProcessTerminationStatus, int) { close(); }));
    // The page's visibility also follows the window system (minimised, another
    // desktop, the window closing); only a change while the window is on screen
    // is the browser's own.
    connect(page, &QWebEnginePage::visibleChanged, this, guarded([this](bool visible) {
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
    const std::string address = SetupPageAddress::cut(m_address);
    if (address.empty() || SetupPageAddress::isDottedIPv4(address))
        m_browser->load(QUrl(SetupPageAddress::pageUrl(address)));
    else
        m_browser->setHtml(SetupPageAddress::refusalPage(address));
}

void SetupPageWindow::onPageVisibilityChanged(bool visible)
{
    if (!visible)
        close();
}

bool SetupPageWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        m_guard([this] { showModulePage(); });
    return QDialog::event(event);
}

void SetupPageWindow::closeEvent(QCloseEvent* event)
{
    m_guard([this] { m_browser->stop(); });
    QDialog::closeEvent(event);
}
