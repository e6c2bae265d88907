#include "Unit2.h"

#include "SetupPageAddress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* owner, const std::string& address, SetupPageModule::HandlerGuard guard)
    : QDialog(owner), m_address(address), m_guard(guard)
{
    Form2 = this;
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Ethernet Module Setup"));
    resize(813, 487);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    CppWebBrowser1 = new QWebEngineView(this);
    CppWebBrowser1->setObjectName(QStringLiteral("CppWebBrowser1"));
    layout->addWidget(CppWebBrowser1);
    wireBrowserEvents();

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm2::~TForm2()
{
    if (Form2 == this)
        Form2 = nullptr;
}

template <typename Handler> auto TForm2::guarded(Handler handler)
{
    return [this, handler](auto... args) { m_guard([&] { handler(args...); }); };
}

void TForm2::wireBrowserEvents()
{
    QWebEnginePage* page = CppWebBrowser1->page();
    connect(page, &QWebEnginePage::windowCloseRequested, this,
            guarded([this] { CppWebBrowser1WindowClosing(CppWebBrowser1); }));
    // The engine ends the page's render process: this window's browser is gone.
    connect(
        page, &QWebEnginePage::renderProcessTerminated, this,
        guarded([this](QWebEnginePage::RenderProcessTerminationStatus, int) { CppWebBrowser1Quit(CppWebBrowser1); }));
    // The page's visibility also follows the window system (minimised, another
    // desktop, the window closing); only a change while the window is on screen
    // is the browser's own.
    connect(page, &QWebEnginePage::visibleChanged, this, guarded([this](bool visible) {
                if (isVisible() && windowHandle() && windowHandle()->isExposed())
                    CppWebBrowser1Visible(CppWebBrowser1, visible);
            }));
    // The keyboard focus leaves the browser (or the page widget inside it) for
    // another control of this window; a window of its own, like a page's alert,
    // is no control of this window.
    connect(qApp, &QApplication::focusChanged, this, guarded([this](QWidget* old, QWidget* now) {
                const auto inBrowser = [this](QWidget* w) {
                    return w == CppWebBrowser1 || CppWebBrowser1->isAncestorOf(w);
                };
                if (old && now && inBrowser(old) && !inBrowser(now) && isAncestorOf(now))
                    CppWebBrowser1Exit(CppWebBrowser1);
            }));
}

void TForm2::FormActivate(QObject*)
{
    if (m_navigated)
        return;
    m_navigated = true;
    const std::string address = SetupPageAddress::cut(m_address);
    if (address.empty() || SetupPageAddress::isDottedIPv4(address))
        CppWebBrowser1->load(QUrl(SetupPageAddress::pageUrl(address)));
    else
        CppWebBrowser1->setHtml(SetupPageAddress::refusalPage(address));
}

void TForm2::FormClose(QObject*)
{
    CppWebBrowser1->stop();
}

void TForm2::CppWebBrowser1Quit(QObject*)
{
    close();
}

void TForm2::CppWebBrowser1Visible(QObject*, bool Visible)
{
    if (!Visible)
        close();
}

void TForm2::CppWebBrowser1WindowClosing(QObject*)
{
    close();
}

void TForm2::CppWebBrowser1Exit(QObject*)
{
    close();
}

bool TForm2::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        m_guard([this] { FormActivate(this); });
    return QDialog::event(event);
}

void TForm2::closeEvent(QCloseEvent* event)
{
    m_guard([this] { FormClose(this); });
    QDialog::closeEvent(event);
}
