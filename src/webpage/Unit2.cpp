#include "Unit2.h"

#include "ErrorBox.h"
#include "Latin1.h"
#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

TForm2* Form2 = nullptr;

namespace {
constexpr std::size_t urlBufferSize = 52; // "http://" + address + "/" + terminating zero
constexpr std::size_t longestAddress = urlBufferSize - 1 - (sizeof "http://" - 1) - 1;
} // namespace

TForm2::TForm2(QWidget* owner) : QDialog(owner)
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
    CppWebBrowser1->installEventFilter(this);

    connect(CppWebBrowser1->page(), &QWebEnginePage::windowCloseRequested, this,
            ErrorBox::guarded([this] { CppWebBrowser1WindowClosing(CppWebBrowser1); }));

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm2::~TForm2()
{
    if (Form2 == this)
        Form2 = nullptr;
}

QString TForm2::setupPageUrl(const std::string& address)
{
    return QStringLiteral("http://%1/").arg(fromWire(address.substr(0, longestAddress)));
}

void TForm2::FormActivate(QObject*)
{
    CppWebBrowser1->load(QUrl(setupPageUrl(Form1->m_selectedIP)));
}

void TForm2::FormClose(QObject*)
{
    CppWebBrowser1->stop();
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
        ErrorBox::guard([this] { FormActivate(this); });
    return QDialog::event(event);
}

void TForm2::closeEvent(QCloseEvent* event)
{
    ErrorBox::guard([this] { FormClose(this); });
    QDialog::closeEvent(event);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    // The browser loses the focus to another control of this window.
    if (watched == CppWebBrowser1 && event->type() == QEvent::FocusOut) {
        const QWidget* next = QApplication::focusWidget();
        if (next && next != CppWebBrowser1 && isAncestorOf(next) && !CppWebBrowser1->isAncestorOf(next))
            ErrorBox::guard([this] { CppWebBrowser1Exit(CppWebBrowser1); });
    }
    return QDialog::eventFilter(watched, event);
}
