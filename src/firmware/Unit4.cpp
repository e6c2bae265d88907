/*
 * Builds a fixed-size notice window and tracks the newest one in the global Form4. The constructor
 * sets the pointer and the destructor clears it if it still names that object. Timer1 is created
 * stopped, so the code that shows the window must start it for the window to close by itself;
 * closing leaves the object alive and Form4 set.
 */
#include "Unit4.h"

#include "ErrorBox.h"
#include "Pictures.h"

#include <QLabel>
#include <QTimer>

TForm4* Form4 = nullptr;

namespace
{
constexpr int clientWidth = 272;
constexpr int clientHeight = 48;
constexpr int borderWidth = 1;

QLabel* boldText(QWidget* parent, QRect geometry, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setBold(true);
    label->setFont(font);
    return label;
}
} // namespace

TForm4::TForm4(QWidget* owner) : QFrame(owner)
{
    // A later popup takes the pointer over, while the earlier one lives on under its owner.
    Form4 = this;
    // It only informs: it takes no focus, so the main window keeps the keyboard.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("negotiate!!!"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(borderWidth);
    // The border adds a pixel on each side: 272 by 48 becomes 274 by 50.
    setFixedSize(clientWidth + 2 * borderWidth, clientHeight + 2 * borderWidth);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    Panel1 = new QFrame(this);
    Panel1->setGeometry(borderWidth, borderWidth, clientWidth, clientHeight);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);

    Image1 = new QLabel(Panel1);
    Image1->setGeometry(0, 0, 65, 49);
    Image1->setPixmap(Pictures::cablePlugs());
    Image1->setScaledContents(true);
    Label1 = boldText(Panel1, {67, 8, 200, 16}, QStringLiteral("negotiate with ethernet module"));
    Label2 = boldText(Panel1, {120, 24, 85, 16}, QStringLiteral("please wait..."));

    Timer1 = new QTimer(this);
    Timer1->setInterval(7000);
    connect(Timer1, &QTimer::timeout, this, ErrorBox::guarded([this] { Timer1Timer(Timer1); }));
}

TForm4::~TForm4()
{
    // With popups A and then B created, destroying A must leave the pointer on B.
    if (Form4 == this)
        Form4 = nullptr;
}

void TForm4::Timer1Timer(QObject*)
{
    // The timer would otherwise fire again every seven seconds.
    Timer1->stop();
    close(); // hidden, not destroyed: its owner frees it
}

void TForm4::showEvent(QShowEvent* event)
{
    // Placed before the base class handles the event; without an owner the position is left alone.
    if (const QWidget* owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    QFrame::showEvent(event);
}
